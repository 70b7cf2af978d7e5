// FFmpeg's decoders and demuxers (libavcodec, libavformat), opened on their
// first use. Linked to the program, the two and the hundred-odd codec,
// protocol and container libraries they bring are loaded and relocated
// before main runs, tens of milliseconds of every start, although only an
// H.264 camera or a media file ever uses them. libavutil, libswscale and
// libswresample stay linked: they are small and bring nothing further.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// The entry points used, named as the libraries name them.
#define OVRA_AVCODECS_FUNCTIONS(X) \
  X(avcodec_find_decoder)          \
  X(avcodec_alloc_context3)        \
  X(avcodec_parameters_to_context) \
  X(avcodec_open2)                 \
  X(avcodec_free_context)          \
  X(avcodec_send_packet)           \
  X(avcodec_receive_frame)         \
  X(avcodec_flush_buffers)         \
  X(av_packet_alloc)               \
  X(av_packet_free)                \
  X(av_packet_unref)               \
  X(avformat_open_input)           \
  X(avformat_find_stream_info)     \
  X(avformat_close_input)          \
  X(av_read_frame)                 \
  X(av_guess_frame_rate)

struct CAVCodecs {
#define OVRA_AVCODECS_MEMBER(name) decltype(&::name) name = nullptr;
  OVRA_AVCODECS_FUNCTIONS(OVRA_AVCODECS_MEMBER)
#undef OVRA_AVCODECS_MEMBER
};

// Any thread: the entry points, the libraries opened on the first call
// (which waits for that); null, with one line on standard error, when they
// cannot be opened or lack one of them. They stay open for the process.
const CAVCodecs* AVCodecs();
