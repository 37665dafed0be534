/* H.264 decoding library of Kestova Console: Annex B access units in, 8-bit YUV 4:2:0 pictures out.
 *
 * Calling order: create once; per access unit one send, then receives until receive returns 0 or a
 * negative value; flush to throw buffered data away (the handle stays usable); destroy once. Parameter
 * sets travel in band, before or with the first IDR picture. A picture over 8192 × 4352 pixels is refused
 * (FFmpeg's error code) before anything is allocated for it. One handle is used by one thread at a time.
 * Licence: LGPL 2.1 or later. */
#ifndef TARNIVEX_H264_H
#define TARNIVEX_H264_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TARNIVEX_H264_API __attribute__((visibility("default")))
#else
#define TARNIVEX_H264_API
#endif

/* receive: the picture is not 8-bit 4:2:0; the record was left as it was. */
#define TARNIVEX_H264_UNSUPPORTED_FORMAT (-1000)

typedef struct tarnivex_h264_decoder tarnivex_h264_decoder;

/* Written by receive. The planes belong to the handle and stay valid until its next receive, flush or
 * destroy; the caller neither frees nor writes them. Chroma planes are half the luma size, rounded up;
 * a stride may exceed the row's width. */
typedef struct tarnivex_h264_frame {
    const uint8_t* y_plane;
    const uint8_t* u_plane;
    const uint8_t* v_plane;
    int32_t y_stride;
    int32_t u_stride;
    int32_t v_stride;
    int32_t width;
    int32_t height;
    int32_t corrupt;    /* 1: the decoder marked the picture as damaged */
    int32_t full_range; /* 1: samples span 0 to 255; 0: limited range */
} tarnivex_h264_frame;

/* FFmpeg's version text; static, never freed. */
TARNIVEX_H264_API const char* tarnivex_h264_version(void);

/* A new handle, or null when any step fails (nothing is logged and nothing stays allocated). */
TARNIVEX_H264_API tarnivex_h264_decoder* tarnivex_h264_create(void);

/* 0 when accepted, else FFmpeg's negative error code. The bytes are copied during the call. Null data
 * starts draining; after that every send fails with FFmpeg's end-of-file code until a flush. */
TARNIVEX_H264_API int32_t tarnivex_h264_send(tarnivex_h264_decoder* decoder, const uint8_t* data,
                                             int32_t length);

/* 1: a picture was written to *frame; 0: no picture now; TARNIVEX_H264_UNSUPPORTED_FORMAT; any other
 * negative value is FFmpeg's error code. */
TARNIVEX_H264_API int32_t tarnivex_h264_receive(tarnivex_h264_decoder* decoder, tarnivex_h264_frame* frame);

/* Drops buffered input and delayed pictures and ends draining. */
TARNIVEX_H264_API void tarnivex_h264_flush(tarnivex_h264_decoder* decoder);

/* Null does nothing. */
TARNIVEX_H264_API void tarnivex_h264_destroy(tarnivex_h264_decoder* decoder);

#ifdef __cplusplus
}
#endif

#endif
