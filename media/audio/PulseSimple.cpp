/*
 * Wraps PulseAudio's blocking calls behind functions looked up at run time, so the program does
 * not need the libraries in order to start. Opening, reading, writing and freeing all go through
 * Bind, which loads both libraries once and then hands out the same table. Open fills in the
 * sample format shared by playback and recording and returns a Stream that frees its handle. A
 * missing library and a failed stream call raise different exception types, so callers can tell
 * them apart.
 */
#include "media/audio/PulseSimple.h"

#include "media/audio/AudioErrors.h"
#include "media/audio/AudioFormat.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <dlfcn.h>

namespace Tarnivex::Media {

// The function pointers take their types from the PulseAudio headers through decltype, which needs
// the declarations but creates no link dependency.
struct PulseSimple::Api {
    void* simpleLibrary = nullptr;
    void* pulseLibrary = nullptr;
    decltype(&pa_simple_new) New = nullptr;
    decltype(&pa_simple_read) Read = nullptr;
    decltype(&pa_simple_write) Write = nullptr;
    decltype(&pa_simple_free) Free = nullptr;
    decltype(&pa_strerror) StrError = nullptr;
};

namespace {

// dlerror returns its message once and then null until the next failure, so it is read a single
// time, with the given name as fallback.
std::string LoaderError(const std::string& what)
{
    const char* text = dlerror();
    return text ? std::string(text) : what;
}

// F must be the exact pointer type of the named function: the cast is unchecked, and a wrong type
// would only show when the function is called.
template <typename F> F Symbol(void* library, const char* name)
{
    void* symbol = dlsym(library, name);
    if (!symbol)
        throw SoundLibraryMissingError(LoaderError(name));
    return reinterpret_cast<F>(symbol);
}

} // namespace

// A stream got from Open exists only after a successful Bind, so Bind returns the ready table here
// and does not throw out of the destructor. The owner must outlive its streams.
PulseSimple::Stream::~Stream()
{
    if (handle_)
        owner_->Bind().Free(handle_);
}

PulseSimple::PulseSimple(std::string simpleLibrary, std::string pulseLibrary)
    : simpleLibrary_(std::move(simpleLibrary)), pulseLibrary_(std::move(pulseLibrary))
{
}

// Defined here because deleting the Api table needs its full type, which the header only declares.
PulseSimple::~PulseSimple()
{
    // Streams of this binding are all freed before it goes; the libraries stay loaded, as other code of the
    // process may hold them.
}

PulseSimple& PulseSimple::Shared()
{
    // Never destroyed: a sound thread left to end on its own may still be in a call at exit.
    static PulseSimple* const shared = new PulseSimple();
    return *shared;
}

// The lock is held through loading, so threads arriving together load once and the others wait.
// The returned reference stays valid after unlocking because the table, once set, is not replaced.
const PulseSimple::Api& PulseSimple::Bind() const
{
    std::lock_guard lock(mutex_);
    if (api_)
        return *api_;
    auto api = std::make_unique<Api>();
    // RTLD_NOW resolves the library's undefined functions at once, so a broken installation fails
    // here rather than in the middle of a call.
    api->simpleLibrary = dlopen(simpleLibrary_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!api->simpleLibrary)
        throw SoundLibraryMissingError(LoaderError(simpleLibrary_));
    api->pulseLibrary = dlopen(pulseLibrary_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!api->pulseLibrary)
        throw SoundLibraryMissingError(LoaderError(pulseLibrary_));
    api->New = Symbol<decltype(&pa_simple_new)>(api->simpleLibrary, "pa_simple_new");
    api->Read = Symbol<decltype(&pa_simple_read)>(api->simpleLibrary, "pa_simple_read");
    api->Write = Symbol<decltype(&pa_simple_write)>(api->simpleLibrary, "pa_simple_write");
    api->Free = Symbol<decltype(&pa_simple_free)>(api->simpleLibrary, "pa_simple_free");
    api->StrError = Symbol<decltype(&pa_strerror)>(api->pulseLibrary, "pa_strerror");
    // Stored only once every symbol is found: after a failure the member is still null, and the
    // next call tries again from the start.
    api_ = std::move(api);
    return *api_;
}

// Direction is an int so that the header need not include PulseAudio's enum; it is cast back for
// the call.
std::unique_ptr<PulseSimple::Stream> PulseSimple::Open(const std::string& applicationName, int direction,
                                                       const std::string& streamName, int channels,
                                                       const pa_buffer_attr& attributes,
                                                       const std::optional<std::string>& device) const
{
    const Api& api = Bind();
    pa_sample_spec format{};
    format.format = PA_SAMPLE_FLOAT32LE;
    format.rate = Audio::SampleRate;
    format.channels = static_cast<std::uint8_t>(channels);
    int error = 0;
    // The null arguments choose the default server, the default device when none is named, and the
    // default channel map for the channel count.
    pa_simple* handle = api.New(
        nullptr, applicationName.c_str(), static_cast<pa_stream_direction_t>(direction),
        device ? device->c_str() : nullptr, streamName.c_str(), &format, nullptr, &attributes, &error);
    if (!handle)
        throw AudioIoError("Ouverture du périphérique son impossible (" + ErrorText(error) + ").");
    return std::make_unique<Stream>(*this, handle);
}

std::unique_ptr<PulseSimple::Stream> PulseSimple::OpenPlayback(const std::string& streamName,
                                                               std::uint32_t targetLength,
                                                               std::uint32_t minimumRequest) const
{
    pa_buffer_attr attributes{};
    // The value -1, all bits set, leaves a field to the server. Only the target length and the
    // minimum request are fixed here, in bytes: 15,360 is 40 ms at 8 bytes per stereo sample.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = targetLength;
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = minimumRequest;
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    return Open(ApplicationName, PA_STREAM_PLAYBACK, streamName, Audio::Channels, attributes, std::nullopt);
}

std::unique_ptr<PulseSimple::Stream> PulseSimple::OpenRecord(const std::string& applicationName,
                                                             const std::string& streamName, int channels,
                                                             std::uint32_t fragmentSize,
                                                             const std::optional<std::string>& device) const
{
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    // The fragment size governs how much sound the server gathers before passing it on, so a small
    // one keeps the recording delay low.
    attributes.fragsize = fragmentSize;
    return Open(applicationName, PA_STREAM_RECORD, streamName, channels, attributes, device);
}

// Returns only once all count floats have arrived, so the caller never has to handle a partial
// block; 480 floats are requested as 1,920 bytes.
void PulseSimple::Read(Stream& stream, float* samples, std::size_t count) const
{
    int error = 0;
    if (Bind().Read(stream.Handle(), samples, count * sizeof(float), &error) < 0)
        throw AudioIoError("Capture du son interrompue (" + ErrorText(error) + ").");
}

// Blocks while the server's buffer is full, which is what paces a caller that writes in a loop.
void PulseSimple::Write(Stream& stream, const float* samples, std::size_t count) const
{
    int error = 0;
    if (Bind().Write(stream.Handle(), samples, count * sizeof(float), &error) < 0)
        throw AudioIoError("Lecture du son interrompue (" + ErrorText(error) + ").");
}

std::string PulseSimple::ErrorText(int code) const
{
    const char* text = nullptr;
    // Describing an error must not raise another one: without the library, or for a code it has no
    // text for, the result is the number alone, such as "erreur 5".
    try {
        text = Bind().StrError(code);
    } catch (const SoundLibraryMissingError&) {
    }
    return text ? std::string(text) : "erreur " + std::to_string(code);
}

} // namespace Tarnivex::Media
