// What a plug-in may offer its editor's drag-out control: a MIDI file image made on request.
// GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class MidiSource_c {
public:
    virtual ~MidiSource_c() = default;
    // True with a new image and its size in bytes; the caller owns the image.
    virtual bool getMidiFileImage(std::unique_ptr<uint8_t[]>& image, size_t& size) = 0;
};
