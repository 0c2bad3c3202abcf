// FFmpeg's libraries for the commands that decode in this process (the cover's video frame). They
// are opened when first used, not linked: libavcodec alone pulls in some two hundred libraries,
// whose loading every start of the host would pay for.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kv {

// Every function of the libraries this process calls, bound by name.
#define KV_AV_FUNCTIONS(X)                   \
  X(avformat_open_input)                     \
  X(avformat_find_stream_info)               \
  X(avformat_close_input)                    \
  X(av_find_best_stream)                     \
  X(av_read_frame)                           \
  X(av_seek_frame)                           \
  X(avformat_index_get_entry_from_timestamp) \
  X(av_stream_get_side_data)                 \
  X(avcodec_find_decoder)                    \
  X(avcodec_alloc_context3)                  \
  X(avcodec_parameters_to_context)           \
  X(avcodec_open2)                           \
  X(avcodec_free_context)                    \
  X(avcodec_send_packet)                     \
  X(avcodec_receive_frame)                   \
  X(avcodec_flush_buffers)                   \
  X(av_packet_alloc)                         \
  X(av_packet_free)                          \
  X(av_packet_unref)                         \
  X(av_frame_alloc)                          \
  X(av_frame_free)                           \
  X(av_frame_unref)                          \
  X(av_frame_get_buffer)                     \
  X(av_pix_fmt_desc_get)                     \
  X(av_display_rotation_get)                 \
  X(av_strerror)                             \
  X(av_log_set_level)                        \
  X(av_opt_set_int)                          \
  X(sws_alloc_context)                       \
  X(sws_init_context)                        \
  X(sws_freeContext)                         \
  X(sws_scale)                               \
  X(sws_getCoefficients)                     \
  X(sws_getColorspaceDetails)                \
  X(sws_setColorspaceDetails)

struct AvApi {
#define KV_AV_SLOT(name) decltype(&::name) name = nullptr;
  KV_AV_FUNCTIONS(KV_AV_SLOT)
#undef KV_AV_SLOT
};

// The bound functions, loaded on the first call; null when a library or function is missing, and
// av_load_error() then says which.
const AvApi* av_api();
std::string av_load_error();

// FFmpeg's text for an error code.
std::string av_error_text(const AvApi& av, int code);

}  // namespace kv
