/*
 * Synthesises sine tones and measures recorded sound so a test can check level, pitch and
 * position. Tone writes interleaved frames, Channel takes one channel back out, and the measuring
 * functions work on that single-channel form, since they treat neighbouring elements as
 * neighbouring moments. Rms and ToneFrequency take a half-open range in samples, which the pair
 * returned by LoudestRun fits directly, and LoudestRun itself calls Rms on each window.
 */
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace Kestova::Testing::Media {

// A sine tone of `frequency` Hz at 48 kHz, `channels` interleaved copies of each sample.
inline std::vector<float> Tone(double frequency, float amplitude, std::size_t samples, int channels,
                               std::size_t startSample = 0)
{
    std::vector<float> out(samples * channels);
    for (std::size_t i = 0; i < samples; ++i) {
        // The phase comes from the absolute sample index, so a tone can be made in blocks without
        // a jump: a 480-sample block followed by one with `startSample` 480 continues the same
        // wave.
        const auto v = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * frequency * double(i + startSample) / 48'000.0));
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = v;
    }
    return out;
}

// One channel of interleaved samples.
inline std::vector<float> Channel(const std::vector<float>& interleaved, int channels, int channel)
{
    std::vector<float> out;
    // `channels` is a divisor here and the stride below, so it must be at least 1.
    out.reserve(interleaved.size() / channels);
    for (std::size_t i = channel; i < interleaved.size(); i += channels)
        out.push_back(interleaved[i]);
    return out;
}

inline double Rms(const std::vector<float>& samples, std::size_t from = 0, std::size_t to = 0)
{
    // A `to` of 0 means the end of the samples, and a larger value is clamped to it. An empty or
    // reversed range gives 0.0.
    if (to == 0 || to > samples.size())
        to = samples.size();
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// Frequency of a steady tone from its rising zero crossings, at 48 kHz.
inline double ToneFrequency(const std::vector<float>& samples, std::size_t from = 0, std::size_t to = 0)
{
    if (to == 0 || to > samples.size())
        to = samples.size();
    std::size_t first = 0, last = 0, crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    // One crossing bounds no period, so silence or too short a range gives 0.0.
    if (crossings < 2)
        return 0.0;
    // n crossings enclose n - 1 periods: crossings at 100, 148 and 196 give 2 * 48000 / 96 = 1000
    // Hz.
    return double(crossings - 1) * 48'000.0 / double(last - first);
}

// The longest run of samples whose 10 ms windows all hold sound above `threshold` RMS: [from, to).
inline std::pair<std::size_t, std::size_t> LoudestRun(const std::vector<float>& samples, double threshold)
{
    constexpr std::size_t window = 480;
    std::pair<std::size_t, std::size_t> best{0, 0};
    std::size_t start = 0;
    bool inRun = false;
    for (std::size_t w = 0; w + window <= samples.size(); w += window) {
        const bool loud = Rms(samples, w, w + window) > threshold;
        if (loud && !inRun) {
            start = w;
            inRun = true;
        }
        // A run closes at a quiet window or at the last whole one, where no later window could
        // close it. With 1500 loud samples, the window at 960 is the last and the result is [0,
        // 1440): the partial tail is not measured.
        if (inRun && (!loud || w + 2 * window > samples.size())) {
            const std::size_t end = loud ? w + window : w;
            // The strict comparison keeps the earliest of equally long runs; with no loud window
            // the result stays [0, 0).
            if (end - start > best.second - best.first)
                best = {start, end};
            inRun = false;
        }
    }
    return best;
}

} // namespace Kestova::Testing::Media
