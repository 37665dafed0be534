/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "tarnivex_h264.h"

#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
#include <stdlib.h>

#define TARNIVEX_H264_MAX_PIXELS (INT64_C(8192) * 4352)

struct tarnivex_h264_decoder {
    AVCodecContext* context;
    AVPacket* packet;
    AVFrame* frame;
};

const char* tarnivex_h264_version(void)
{
    return av_version_info();
}

tarnivex_h264_decoder* tarnivex_h264_create(void)
{
    /* Process-wide, and set even when the rest fails: the console wants FFmpeg silent. */
    av_log_set_level(AV_LOG_QUIET);

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) {
        return NULL;
    }
    tarnivex_h264_decoder* decoder = calloc(1, sizeof *decoder);
    if (!decoder) {
        return NULL;
    }
    decoder->context = avcodec_alloc_context3(codec);
    decoder->packet = av_packet_alloc();
    decoder->frame = av_frame_alloc();
    if (!decoder->context || !decoder->packet || !decoder->frame) {
        tarnivex_h264_destroy(decoder);
        return NULL;
    }
    /* Pictures leave as soon as they are decoded, damaged ones included (flagged, not dropped). Slice
     * threads share one picture and add no delay; frame threads would hold a picture per thread. */
    decoder->context->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_OUTPUT_CORRUPT;
    decoder->context->thread_count = 0;
    decoder->context->thread_type = FF_THREAD_SLICE;
    /* The largest picture a console shows (8192 × 4352 pixels). A parameter set may declare far more in a
     * few bytes; FFmpeg then refuses it when it reads the slice that uses it, before allocating tables
     * and pictures for it, instead of giving a gigabyte to a picture nobody shows. */
    decoder->context->max_pixels = TARNIVEX_H264_MAX_PIXELS;
    if (avcodec_open2(decoder->context, codec, NULL) < 0) {
        tarnivex_h264_destroy(decoder);
        return NULL;
    }
    return decoder;
}

int32_t tarnivex_h264_send(tarnivex_h264_decoder* decoder, const uint8_t* data, int32_t length)
{
    /* No buffer reference on the packet: FFmpeg copies the bytes before it returns, so the caller's
     * buffer is never kept. FFmpeg does not write through the pointer. */
    decoder->packet->data = (uint8_t*)data;
    decoder->packet->size = length;
    int result = avcodec_send_packet(decoder->context, decoder->packet);
    decoder->packet->data = NULL;
    decoder->packet->size = 0;
    return result;
}

int32_t tarnivex_h264_receive(tarnivex_h264_decoder* decoder, tarnivex_h264_frame* frame)
{
    AVFrame* picture = decoder->frame;
    int result = avcodec_receive_frame(decoder->context, picture);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
        return 0;
    }
    if (result < 0) {
        return result;
    }
    if (picture->format != AV_PIX_FMT_YUV420P && picture->format != AV_PIX_FMT_YUVJ420P) {
        return TARNIVEX_H264_UNSUPPORTED_FORMAT;
    }
    frame->y_plane = picture->data[0];
    frame->u_plane = picture->data[1];
    frame->v_plane = picture->data[2];
    frame->y_stride = picture->linesize[0];
    frame->u_stride = picture->linesize[1];
    frame->v_stride = picture->linesize[2];
    frame->width = picture->width;
    frame->height = picture->height;
    if (picture->flags & AV_FRAME_FLAG_CORRUPT) {
        frame->corrupt = 1;
    } else {
        frame->corrupt = picture->decode_error_flags != 0 ? 1 : 0;
    }
    if (picture->format == AV_PIX_FMT_YUVJ420P) {
        frame->full_range = 1;
    } else {
        frame->full_range = picture->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    }
    return 1;
}

void tarnivex_h264_flush(tarnivex_h264_decoder* decoder)
{
    avcodec_flush_buffers(decoder->context);
}

void tarnivex_h264_destroy(tarnivex_h264_decoder* decoder)
{
    if (!decoder) {
        return;
    }
    av_frame_free(&decoder->frame);
    av_packet_free(&decoder->packet);
    avcodec_free_context(&decoder->context);
    free(decoder);
}
