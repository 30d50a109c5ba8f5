// Drag and drop of a file (see DragDrop.h).
#include "platform/gui/DragDrop.h"

#include "platform/gui/Frame.h"
#include "platform/gui/Input.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace gui {

// Carries one file path from a data object to the platform's drag. makeFileDropBlock packs the
// path into a memory block, SetData stores that block beside its format, and doDragDrop asks
// GetData for a copy, unpacks the path with fileDropPath and hands it to the platform's dragFile.
// While the drag runs, SourceFeedback turns the drop source's answers into drag steps. Ownership
// runs through STGMEDIUM: copyMedium makes a medium that its receiver must give to
// ReleaseStgMedium. Counted objects start with no reference, so Clone and EnumFormatEtc take the
// first one for their caller.
CGlobalMemory* globalAlloc(size_t size) {
    auto* block = new (std::nothrow) CGlobalMemory;
    if (!block)
        return nullptr;
    // An empty block still gets one byte, so a null pointer here means only that memory ran out.
    // The trailing () zeroes the bytes, which makeFileDropBlock relies on for its terminators and
    // unset header fields.
    block->bytes.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]());
    if (!block->bytes) {
        delete block;
        return nullptr;
    }
    block->size = size;
    return block;
}

void* globalLock(CGlobalMemory* block) {
    if (!block)
        return nullptr;
    ++block->locks;
    return block->bytes.get();
}

void globalUnlock(CGlobalMemory* block) {
    // An unlock without a matching lock is ignored, so the count stays at 0 or above.
    if (block && block->locks > 0)
        --block->locks;
}

void globalFree(CGlobalMemory* block) {
    delete block;
}

// The copy has its own bytes and starts with no locks, whatever the lock count of the original.
CGlobalMemory* globalDuplicate(const CGlobalMemory* block) {
    if (!block)
        return nullptr;
    CGlobalMemory* copy = globalAlloc(block->size);
    if (copy && block->size > 0)
        std::memcpy(copy->bytes.get(), block->bytes.get(), block->size);
    return copy;
}

namespace {

bool isHandleMedium(uint32_t tymed) {
    // Compares for equality, not by bits: a medium has exactly one type, while a request may
    // combine several. A combined value such as 3 is no handle medium.
    return tymed == TYMED_HGLOBAL || tymed == TYMED_FILE || tymed == TYMED_GDI ||
           tymed == TYMED_MFPICT || tymed == TYMED_ENHMF;
}

} // namespace

void ReleaseStgMedium(STGMEDIUM* medium) {
    if (!medium)
        return;
    // An owner object takes precedence: when one is set, the handle is left for it to deal with.
    // The medium is emptied at the end, so releasing it a second time does nothing.
    if (medium->pUnkForRelease) {
        medium->pUnkForRelease->Release();
    } else if (isHandleMedium(medium->tymed)) {
        globalFree(medium->hGlobal);
    } else if ((medium->tymed == TYMED_ISTREAM || medium->tymed == TYMED_ISTORAGE) &&
               medium->pstm) {
        medium->pstm->Release();
    }
    *medium = STGMEDIUM{};
}

bool copyMedium(STGMEDIUM& to, const STGMEDIUM& from) {
    to = STGMEDIUM{};
    if (isHandleMedium(from.tymed) && from.hGlobal) {
        to.hGlobal = globalDuplicate(from.hGlobal);
        if (!to.hGlobal)
            return false;
    } else if ((from.tymed == TYMED_ISTREAM || from.tymed == TYMED_ISTORAGE) && from.pstm) {
        to.pstm = from.pstm;
        to.pstm->AddRef();
    }
    // The type is set only after the handle has been duplicated. On failure `to` therefore stays
    // TYMED_NULL, and releasing it is harmless.
    to.tymed = from.tymed;
    if (from.pUnkForRelease) {
        to.pUnkForRelease = from.pUnkForRelease;
        to.pUnkForRelease->AddRef();
    }
    return true;
}

// The drop source.

HRESULT CIDropSource::QueryInterface(CInterfaceId id, void** object) {
    return answerQuery(id, CInterfaceId::kDropSource, object);
}

HRESULT CIDropSource::QueryContinueDrag(bool escapePressed, long keyState) {
    // Escape is tested first, so it cancels even when the buttons come up in the same step.
    // Otherwise the drag goes on while either button is held, and the drop comes when both are up.
    if (escapePressed)
        return DRAGDROP_S_CANCEL;
    if (keyState & (kLButton | kRButton))
        return S_OK;
    // Records that the source chose to drop, not that a target took the file: doDragDrop can still
    // return DRAGDROP_S_CANCEL afterwards.
    dropped = true;
    return DRAGDROP_S_DROP;
}

HRESULT CIDropSource::GiveFeedback(uint32_t effect) {
    (void)effect;
    return DRAGDROP_S_USEDEFAULTCURSORS;
}

// The format enumerator.

CEnumFormatEtc::CEnumFormatEtc(std::vector<FORMATETC> formats, size_t position)
    : formats_(std::move(formats)), position_(std::min(position, formats_.size())) {}

HRESULT CEnumFormatEtc::QueryInterface(CInterfaceId id, void** object) {
    return answerQuery(id, CInterfaceId::kEnumFormatEtc, object);
}

HRESULT CEnumFormatEtc::Next(unsigned long count, FORMATETC* formats, unsigned long* fetched) {
    if (fetched)
        *fetched = 0;
    // Without `fetched` the caller could not learn of a short read, so a null is accepted only for
    // a count of 1.
    if (count == 0 || !formats || position_ >= formats_.size() || (!fetched && count != 1))
        return S_FALSE;
    unsigned long copied = 0;
    // With 3 formats and the position at 2, a request for 2 copies one, reports 1 in `fetched`,
    // leaves the position at 3 and returns S_FALSE.
    while (copied < count && position_ < formats_.size())
        formats[copied++] = formats_[position_++];
    if (fetched)
        *fetched = copied;
    return copied == count ? S_OK : S_FALSE;
}

HRESULT CEnumFormatEtc::Skip(unsigned long count) {
    // The position never exceeds the size, so the subtraction cannot wrap, whereas position plus
    // count could. With 3 formats and the position at 1, Skip(2) succeeds, and Skip(3) returns
    // S_FALSE without moving.
    if (formats_.size() - position_ < count)
        return S_FALSE;
    position_ += count;
    return S_OK;
}

HRESULT CEnumFormatEtc::Reset() {
    position_ = 0;
    return S_OK;
}

// The clone has its own list and continues from the current position; moving one enumerator does
// not move the other.
HRESULT CEnumFormatEtc::Clone(CEnumFormatEtc** out) {
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CEnumFormatEtc(formats_, position_);
    if (!*out)
        return E_OUTOFMEMORY;
    (*out)->AddRef();
    return S_OK;
}

// The data object.

CIDataObject::CIDataObject(CIDropSource* dropSource) : dropSource_(dropSource) {}

// STGMEDIUM has no destructor, so what each medium holds must be released here before the vectors
// delete the structs. The drop source is left alone because the constructor took no reference to
// it.
CIDataObject::~CIDataObject() {
    for (auto& medium : media_)
        ReleaseStgMedium(medium.get());
}

HRESULT CIDataObject::QueryInterface(CInterfaceId id, void** object) {
    return answerQuery(id, CInterfaceId::kDataObject, object);
}

HRESULT CIDataObject::GetData(const FORMATETC* format, STGMEDIUM* medium) {
    if (!format || !medium)
        return E_INVALIDARG;
    for (size_t i = 0; i < formats_.size(); ++i) {
        const FORMATETC& f = *formats_[i];
        // One shared medium bit is enough, but aspect and format must be equal. The first match
        // wins, and index i is valid in both vectors because SetData appends to them in pairs.
        if ((f.tymed & format->tymed) && f.dwAspect == format->dwAspect &&
            f.cfFormat == format->cfFormat) {
            if (!copyMedium(*medium, *media_[i]))
                return E_OUTOFMEMORY;
            return S_OK;
        }
    }
    return DV_E_FORMATETC;
}

HRESULT CIDataObject::GetDataHere(const FORMATETC* format, STGMEDIUM* medium) {
    (void)format;
    (void)medium;
    return E_NOTIMPL;
}

HRESULT CIDataObject::QueryGetData(const FORMATETC* format) {
    if (!format)
        return E_INVALIDARG;
    if (!(format->dwAspect & DVASPECT_CONTENT))
        return DV_E_DVASPECT;
    // An object with no formats answers DV_E_TYMED.
    HRESULT answer = DV_E_TYMED;
    for (const auto& f : formats_) {
        if (f->tymed & format->tymed) {
            if (f->cfFormat == format->cfFormat)
                return S_OK;
            answer = DV_E_CLIPFORMAT;
        } else {
            answer = DV_E_TYMED;
        }
    }
    return answer;
}

HRESULT CIDataObject::GetCanonicalFormatEtc(const FORMATETC* format, FORMATETC* out) {
    (void)format;
    return out ? DATA_S_SAMEFORMATETC : E_INVALIDARG;
}

HRESULT CIDataObject::SetData(const FORMATETC* format, STGMEDIUM* medium, bool release) {
    if (!format || !medium)
        return E_INVALIDARG;
    // Both allocations come before the medium is touched, so on failure the caller still owns it.
    std::unique_ptr<FORMATETC> f(new (std::nothrow) FORMATETC(*format));
    std::unique_ptr<STGMEDIUM> m(new (std::nothrow) STGMEDIUM);
    if (!f || !m)
        return E_OUTOFMEMORY;
    // Taking over is a plain copy of the pointers; the caller's struct is not cleared, and the
    // caller must not release it after success.
    if (release) {
        *m = *medium;
    } else if (!copyMedium(*m, *medium)) {
        return E_OUTOFMEMORY;
    }
    formats_.push_back(std::move(f));
    media_.push_back(std::move(m));
    return S_OK;
}

HRESULT CIDataObject::EnumFormatEtc(uint32_t direction, CEnumFormatEtc** out) {
    if (!out)
        return E_POINTER;
    if (direction != DATADIR_GET)
        return E_NOTIMPL;
    // The enumerator gets a snapshot: formats set later do not appear in it.
    std::vector<FORMATETC> copies;
    for (const auto& f : formats_)
        copies.push_back(*f);
    *out = new (std::nothrow) CEnumFormatEtc(std::move(copies));
    if (!*out)
        return E_OUTOFMEMORY;
    (*out)->AddRef();
    return S_OK;
}

HRESULT CIDataObject::DAdvise(const FORMATETC* format, uint32_t flags, void* sink,
                              uint32_t* connection) {
    (void)format;
    (void)flags;
    (void)sink;
    (void)connection;
    return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT CIDataObject::DUnadvise(uint32_t connection) {
    (void)connection;
    return E_NOTIMPL;
}

HRESULT CIDataObject::EnumDAdvise(void** out) {
    (void)out;
    return OLE_E_ADVISENOTSUPPORTED;
}

// The file-drop block.

namespace {

// Writes the low byte first whatever the machine's byte order: 20 becomes the bytes 20, 0, 0, 0.
// Working by bytes also needs no alignment.
void putWord(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getWord(const uint8_t* at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(at[i]) << (8 * i);
    return value;
}

} // namespace

size_t fileDropBlockSize(size_t pathLength) {
    // 20 bytes of header, 2 for each path byte, and 4 for the two closing zeros: a path of 4 bytes
    // takes 32.
    return 2 * pathLength + 24;
}

CGlobalMemory* makeFileDropBlock(const char* path) {
    if (!path)
        return nullptr;
    const size_t length = std::strlen(path);
    CGlobalMemory* block = globalAlloc(fileDropBlockSize(length));
    if (!block)
        return nullptr;
    auto* bytes = static_cast<uint8_t*>(globalLock(block));
    putWord(bytes, kFileDropHeaderSize);
    // The drop point and the non-client flag stay 0.
    putWord(bytes + 16, 1); // wide characters
    // Only the low byte of each character is written; the high one is already 0. For "/a" the
    // block has 28 bytes, with '/' at 20, 'a' at 22 and zeros from 23 on.
    for (size_t i = 0; i < length; ++i)
        bytes[kFileDropHeaderSize + 2 * i] = static_cast<uint8_t>(path[i]);
    // The zero ending the name and the one ending the list are the block's own zeros.
    globalUnlock(block);
    return block;
}

bool fileDropPath(const CGlobalMemory* block, std::string& path) {
    path.clear();
    // This check must come first: the header reads below reach up to byte 19.
    if (!block || block->size < kFileDropHeaderSize)
        return false;
    const uint8_t* bytes = block->bytes.get();
    const uint32_t offset = getWord(bytes);
    if (getWord(bytes + 16) != 1 || offset < kFileDropHeaderSize || offset > block->size)
        return false;
    // Each 16-bit character carries one byte of the path: widening kept the path's own bytes.
    for (size_t at = offset; at + 1 < block->size; at += 2) {
        const unsigned unit = bytes[at] | (unsigned(bytes[at + 1]) << 8);
        // The first zero character ends the first name, and later names are not read. An empty
        // name counts as failure. Other failures can leave part of a path in `path`, so callers
        // must look at the result.
        if (unit == 0)
            return !path.empty();
        if (unit > 0xff)
            return false;
        path += static_cast<char>(unit);
    }
    return false; // no end to the name inside the block
}

std::string fileUriList(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    uri += "\r\n";
    return uri;
}

// The drag.

namespace {

// Translates the source's results for the platform. Anything but a drop or S_OK, errors included,
// cancels. It keeps a plain reference, so the source must outlive it.
class SourceFeedback : public CDragFeedback {
public:
    explicit SourceFeedback(CIDropSource& source) : source_(source) {}
    CDragStep queryContinue(bool escapePressed, long buttons) override {
        const HRESULT r = source_.QueryContinueDrag(escapePressed, buttons);
        if (r == DRAGDROP_S_DROP)
            return CDragStep::kDrop;
        if (r == S_OK)
            return CDragStep::kContinue;
        return CDragStep::kCancel;
    }

private:
    CIDropSource& source_;
};

} // namespace

HRESULT doDragDrop(IPlatformFrame* platform, CIDataObject* data, CIDropSource* source,
                   uint32_t allowedEffects, uint32_t* effect) {
    if (!platform || !data || !source || !effect)
        return E_INVALIDARG;
    *effect = DROPEFFECT_NONE;
    // The aspect keeps its default, DVASPECT_CONTENT, which GetData compares for equality.
    FORMATETC format;
    format.cfFormat = CF_HDROP;
    format.tymed = TYMED_HGLOBAL;
    STGMEDIUM medium;
    const HRESULT got = data->GetData(&format, &medium);
    if (got != S_OK)
        return got;
    std::string path;
    const bool isFileDrop = fileDropPath(medium.hGlobal, path);
    // The medium is this function's own copy and the path is already a separate string, so it is
    // released here, ahead of both outcomes of the check.
    ReleaseStgMedium(&medium);
    if (!isFileDrop)
        return DV_E_FORMATETC;
    // Only a copy is offered: a source that does not allow one has nothing to offer.
    if (!(allowedEffects & DROPEFFECT_COPY))
        return DRAGDROP_S_CANCEL;
    SourceFeedback feedback(*source);
    if (platform->dragFile(path, feedback) != CDragEnd::kDropped)
        return DRAGDROP_S_CANCEL;
    *effect = DROPEFFECT_COPY;
    return DRAGDROP_S_DROP;
}

} // namespace gui
