/*
 * Turns the first failure reported into one line for the sink or the trace and drops the later
 * ones; an atomic flag settles which of several threads writes.
 */
#include "media/audio/SoundFaultTrace.h"

#include "core/ErrorSink.h"
#include "core/Trace.h"

namespace Tarnivex::Media {

SoundFaultTrace::SoundFaultTrace(QString prefix, Sink sink)
    : prefix_(std::move(prefix)), sink_(std::move(sink))
{
}

bool SoundFaultTrace::Report(const std::exception_ptr& failure)
{
    if (written_.test_and_set())
        return false;
    const QString line = prefix_ + Core::MessageOf(failure);
    if (sink_)
        sink_(line);
    else
        Core::Trace(line);
    return true;
}

} // namespace Tarnivex::Media
