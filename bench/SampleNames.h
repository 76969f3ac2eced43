#pragma once

// Artist names as the sample generator makes them (accents, mixed case, "The …", duos), the
// names users have: plain ASCII syllables hide what folding and comparing them costs.
#include "sample/SampleData.h"

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace benchnames
{

class NameSink : public sample::SampleSink
{
public:
    std::vector<std::string> names;
    void country(const sample::SampleCountry&) override {}
    void artist(const sample::SampleArtist& a) override { names.push_back(a.name); }
    void compilation(const sample::SampleCompilation&) override {}
    void row(const sample::SampleRow&) override {}
    void deleteArtist(const std::string&) override {}
    void deleteRows(const std::string&) override {}
    void deleteCompilation(const std::string&) override {}
};

// The first `count` names of the sample (each distinct), made once per run for the largest
// count asked.
inline const std::vector<std::string>& sampleNames(std::size_t count)
{
    static std::vector<std::string> names;
    if (names.size() < count) {
        sample::SampleSize size;
        size.artists = static_cast<std::int64_t>(count);
        size.compilations = 0;
        size.rows = 0;
        NameSink sink;
        sample::generateSample(size, sink);
        names = std::move(sink.names);
    }
    return names;
}

// The first `chars` characters of a UTF-8 text.
inline std::string firstChars(const std::string& text, std::size_t chars)
{
    std::size_t bytes = 0;
    for (std::size_t n = 0; bytes < text.size(); ++bytes)
        if ((static_cast<unsigned char>(text[bytes]) & 0xC0) != 0x80 && n++ == chars)
            break;
    return text.substr(0, bytes);
}

// One of the sample's names, drawn at random.
inline std::string sampleName(std::mt19937& random)
{
    const auto& names = sampleNames(100'000);
    return names[random() % names.size()];
}

} // namespace benchnames
