// The MIDI-file drag-out control (see DragSource.h).
#include "editor/controls/DragSource.h"

#include "framework/core/Disk.h"
#include "framework/core/Rates.h"
#include "framework/host/MidiSource.h"
#include "platform/gui/DragDrop.h"

#include <cstdio>
#include <memory>
#include <new>

// Does the whole drag inside one mouse press: the MIDI source's image becomes a temporary file,
// the file's path a global memory block, and the block the content of a data object that
// doDragDrop() offers. A step that fails ends the press, so later steps can rely on the earlier
// ones. The outcome is kept in lastDropped alone.
CDragSource::CDragSource(const gui::CRect& size, CControlListenerTr* listener, long tag,
                         MidiSource_c* midiSource)
    : CControlTr(size, listener, tag), midiSource(midiSource) {
    kind = kControlTrigger;
}

CDragSource::~CDragSource() = default;

void CDragSource::mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) {
    (void)where;
    // Cleared before the checks, so a press that ends early doesn't keep an earlier drag's result.
    lastDropped = false;
    if (!context || !midiSource || !(buttons & gui::kLButton))
        return;
    gui::CFrame* frame = getAttachedFrame();
    gui::IPlatformFrame* platform = frame ? frame->getPlatform() : nullptr;
    if (!platform)
        return;

    std::unique_ptr<uint8_t[]> image;
    size_t size = 0;
    if (!midiSource->getMidiFileImage(image, size) || (!image && size > 0))
        return;
    char path[kTextSize];
    std::snprintf(path, sizeof path, "%s", kFileName);
    Disk_c disk;
    const int written = disk.writeTempFile(image.get(), size, path, sizeof path);
    image.reset();
    // A file that is not all there is no file to offer.
    if (written < 0 || static_cast<size_t>(written) != size)
        return;

    gui::CGlobalMemory* block = gui::makeFileDropBlock(path);
    if (!block)
        return;
    // Locked only to test the block. Until SetData() accepts it, each way out has to free it.
    if (!gui::globalLock(block)) {
        gui::globalFree(block);
        return;
    }
    gui::globalUnlock(block);

    auto* dropSource = new (std::nothrow) gui::CIDropSource;
    auto* data = dropSource ? new (std::nothrow) gui::CIDataObject(dropSource) : nullptr;
    if (!data) {
        delete dropSource;
        gui::globalFree(block);
        return;
    }
    // These references keep both objects alive through the drag; the two Release() calls at the
    // end give them back.
    dropSource->AddRef();
    data->AddRef();

    gui::FORMATETC format;
    format.cfFormat = gui::CF_HDROP;
    format.dwAspect = gui::DVASPECT_CONTENT;
    format.lindex = -1;
    format.tymed = gui::TYMED_HGLOBAL;
    gui::STGMEDIUM medium;
    medium.tymed = gui::TYMED_HGLOBAL;
    medium.hGlobal = block;
    // With true, a successful SetData() hands the block to the data object, so only the failure
    // branch releases it.
    if (data->SetData(&format, &medium, true) == gui::S_OK) {
        uint32_t effect = gui::DROPEFFECT_NONE;
        lastDropped = gui::doDragDrop(platform, data, dropSource, gui::DROPEFFECT_COPY, &effect) ==
                      gui::DRAGDROP_S_DROP;
    } else {
        gui::ReleaseStgMedium(&medium);
    }
    data->Release();
    dropSource->Release();
}
