/*
 * Pipelines are built from launch lines and run to their end, an error or a time limit, with the
 * outcome returned as a plain struct rather than thrown. The encoder helper runs such a pipeline
 * to write numbered files and reads them back in order. GStreamer is initialised on entry to the
 * functions that use it directly; repeated calls do no harm.
 */
#pragma once

// GStreamer as an independent reader and encoder for the tests: qtdemux plays the writer's files, and
// OpenH264's encoder makes streams of a second encoder family.
#include "AccessUnits.h"

#include <gst/gst.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Kestova::Testing::Media {

struct GstRun {
    bool completed = false; // reached the end of the stream without an error
    int buffers = 0;        // buffers that reached the sink
    std::string error;
};

inline bool HasGstElement(const char* name)
{
    gst_init(nullptr, nullptr);
    GstElementFactory* factory = gst_element_factory_find(name);
    if (factory == nullptr) {
        return false;
    }
    // The lookup returns a reference of our own, which must be given back.
    gst_object_unref(factory);
    return true;
}

// Runs a launch line whose last element is "fakesink name=sink"; counts its buffers.
inline GstRun RunPipeline(const std::string& description)
{
    gst_init(nullptr, nullptr);
    GstRun run;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // The parser can return a pipeline and an error together, for a line it could only partly
    // build. That counts as a failure here, and both are released.
    if (pipeline == nullptr || error != nullptr) {
        run.error = error != nullptr ? error->message : "parse";
        if (error != nullptr) {
            g_error_free(error);
        }
        if (pipeline != nullptr) {
            gst_object_unref(pipeline);
        }
        return run;
    }
    // Without an element named sink the run still works, but buffers stays 0, as in
    // EncodeOpenH264.
    if (GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink")) {
        // fakesink emits handoff only with this property on.
        g_object_set(sink, "signal-handoffs", TRUE, nullptr);
        // The handler runs on a streaming thread and writes straight into run, so the count is
        // final only after the pipeline is stopped below.
        g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer count) {
                             ++*static_cast<int*>(count);
                         }),
                         &run.buffers);
        gst_object_unref(sink);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Blocks for at most 120 seconds; a null message means neither the end nor an error came in
    // that time.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 120 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message != nullptr) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            run.completed = true;
        } else {
            GError* failure = nullptr;
            gst_message_parse_error(message, &failure, nullptr);
            run.error = failure != nullptr ? failure->message : "error";
            if (failure != nullptr) {
                g_error_free(failure);
            }
        }
        gst_message_unref(message);
    } else {
        run.error = "time limit";
    }
    gst_object_unref(bus);
    // An element must be back in the NULL state before its last reference goes; this also stops
    // the streaming threads.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return run;
}

// OpenH264 through GStreamer, one file per access unit.
inline std::vector<Kestova::Testing::Decoder::Bytes> EncodeOpenH264(const std::filesystem::path& folder,
                                                                    int width, int height, int frames)
{
    std::filesystem::create_directories(folder);
    const std::string pattern = (folder / "au-%05d.h264").string();
    // The parser's au alignment puts one access unit in each buffer, and multifilesink writes each
    // buffer to its own file.
    const GstRun run = RunPipeline(
        "videotestsrc num-buffers=" + std::to_string(frames) +
        " ! video/x-raw,format=I420,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
        ",framerate=30/1 ! openh264enc gop-size=30 ! h264parse ! "
        "video/x-h264,stream-format=byte-stream,alignment=au ! multifilesink location=" +
        pattern);
    std::vector<Kestova::Testing::Decoder::Bytes> units;
    // A failed run gives an empty list, even if some files were written.
    if (!run.completed) {
        return units;
    }
    for (int i = 0;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "au-%05d.h264", i);
        const std::filesystem::path path = folder / name;
        // Numbering starts at au-00000.h264 and the first missing number ends the list. Use a
        // fresh folder: files left by a longer run would be read as part of this one.
        if (!std::filesystem::exists(path)) {
            break;
        }
        units.push_back(Kestova::Testing::Decoder::ReadFile(path.string()));
    }
    return units;
}

} // namespace Kestova::Testing::Media
