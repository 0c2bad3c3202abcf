/* The first frame of a window, and the start-to-paint trace. Plain C, so that the reference
 * programs of bench/window-start.sh observe their first frame and time themselves with these
 * very lines.
 *
 * With KVCUT_START_NS set (a CLOCK_MONOTONIC stamp in nanoseconds taken by whoever started the
 * process), kv_start_trace() prints "kv-paint <what> <ms>" on standard error. */
#pragma once
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static inline void kv_start_trace(const char* what) {
  const char* start = getenv("KVCUT_START_NS");
  if (!start) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double ns = (double)now.tv_sec * 1e9 + (double)now.tv_nsec - strtod(start, NULL);
  fprintf(stderr, "kv-paint %s %.1f\n", what, ns / 1e6);
  fflush(stderr);
}

typedef void (*KvFrameDone)(gpointer data);

typedef struct {
  KvFrameDone done;
  gpointer data;
  gboolean drawn;
  GtkWidget* window;
  gulong realize_handler, draw_handler, paint_handler;
} KvFirstFrame;

/* A frame counts once it has been drawn and handed on: the first frame-clock "after-paint"
 * that follows a draw of the window. */
static inline void kv_first_frame_after_paint(GdkFrameClock* clock, gpointer data) {
  KvFirstFrame* f = (KvFirstFrame*)data;
  if (!f->drawn) return;
  g_signal_handler_disconnect(clock, f->paint_handler);
  g_signal_handler_disconnect(f->window, f->draw_handler);
  f->done(f->data);
  g_free(f);
}

static inline gboolean kv_first_frame_on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  (void)widget, (void)cr;
  ((KvFirstFrame*)data)->drawn = TRUE;
  return FALSE;
}

static inline void kv_first_frame_on_realize(GtkWidget* window, gpointer data) {
  KvFirstFrame* f = (KvFirstFrame*)data;
  g_signal_handler_disconnect(window, f->realize_handler);
  f->paint_handler = g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint",
                                      G_CALLBACK(kv_first_frame_after_paint), f);
}

/* Calls done(data) once, after the first frame of `window` (not yet realized) reached the
 * display. */
static inline void kv_first_frame(GtkWidget* window, KvFrameDone done, gpointer data) {
  KvFirstFrame* f = g_new0(KvFirstFrame, 1);
  f->done = done;
  f->data = data;
  f->window = window;
  f->realize_handler =
      g_signal_connect(window, "realize", G_CALLBACK(kv_first_frame_on_realize), f);
  f->draw_handler = g_signal_connect(window, "draw", G_CALLBACK(kv_first_frame_on_draw), f);
}
