/* The floor of a WebKitGTK window: a top-level of the application's size holding one web view
 * that loads a static page (argv[1], a file). The page reports its first paint through the
 * kvWindow message "first-paint", as the application's page does. */
#include <webkit2/webkit2.h>

#include "start_trace.h"

static void on_frame(gpointer data) {
  (void)data;
  kv_start_trace("frame");
}

static void on_painted(WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer d) {
  (void)m, (void)r, (void)d;
  kv_start_trace("page");
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    fputs("usage: bare-webkit PAGE.html\n", stderr);
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::kvWindow", G_CALLBACK(on_painted), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "kvWindow");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  kv_first_frame(window, on_frame, NULL);
  gchar* uri = g_filename_to_uri(argv[1], NULL, NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
