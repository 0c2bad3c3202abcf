/* The floor of a GTK window: an empty top-level of the application's size, timed to its first
 * drawn frame. */
#include "start_trace.h"

static void on_frame(gpointer data) {
  (void)data;
  kv_start_trace("frame");
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  kv_first_frame(window, on_frame, NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
