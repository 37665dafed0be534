#!/usr/bin/env bash
# Re-creates the committed H.264 test streams with Debian's ffmpeg (libx264). Run from anywhere; the
# outputs land next to this script. Apart from one, the streams are low delay (no B pictures), as a
# screen sender makes them. Each stream carries an access unit delimiter before every picture
# so that tests can split it into access units, and no x264 options SEI (it only adds bytes).
set -euo pipefail
cd "$(dirname "$0")"

encode() { # encode OUT SOURCE FRAMES [ffmpeg output options...]
    local out=$1 src=$2 frames=$3
    shift 3
    ffmpeg -hide_banner -loglevel error -f lavfi -i "$src" -frames:v "$frames" -c:v libx264 \
        -bsf:v filter_units=remove_types=6 "$@" -f h264 -y "$out"
}

pattern=testsrc2=r=25
encode baseline-64x48.h264 "$pattern:s=64x48" 6 -pix_fmt yuv420p -profile:v baseline -x264-params aud=1:bframes=0
encode main-64x48.h264 "$pattern:s=64x48" 6 -pix_fmt yuv420p -profile:v main -x264-params aud=1:bframes=0
encode high-64x48.h264 "$pattern:s=64x48" 6 -pix_fmt yuv420p -profile:v high -x264-params aud=1:bframes=0
# B pictures are held back for reordering until later units (or draining) release them.
encode bframes-64x48.h264 "$pattern:s=64x48" 6 -pix_fmt yuv420p -profile:v high -x264-params aud=1:bframes=2
# 4:2:0 H.264 crops in steps of two samples, so an odd chroma size is the odd case that exists.
encode odd-34x18.h264 "$pattern:s=34x18" 2 -pix_fmt yuv420p -profile:v high -x264-params aud=1:bframes=0
# What ffmpeg itself decodes from the odd-sized stream (chroma 17x9): the reference for plane pointers and strides.
ffmpeg -hide_banner -loglevel error -i odd-34x18.h264 -f rawvideo -pix_fmt yuv420p -y odd-34x18.yuv
# One flat colour; the test knows its Y, Cb and Cr values (BT.601, limited range).
encode solid-48x32.h264 "color=c=0x3C8CD2:r=25:s=48x32" 2 -pix_fmt yuv420p -x264-params aud=1:bframes=0
encode yuv444-16x16.h264 "$pattern:s=16x16" 2 -pix_fmt yuv444p -x264-params aud=1:bframes=0
encode ten-bit-16x16.h264 "$pattern:s=16x16" 2 -pix_fmt yuv420p10le -x264-params aud=1:bframes=0
encode yuvj420p-32x32.h264 "$pattern:s=32x32" 2 -pix_fmt yuvj420p -x264-params aud=1:bframes=0
encode full-range-32x32.h264 "$pattern:s=32x32" 2 -pix_fmt yuv420p -color_range pc -x264-params aud=1:bframes=0
