// Drag and drop of a file, in the shape the editor's drag-out control was written for: a data
// object holding formats and their media, a drop source that decides how a drag goes on, a
// format enumerator, movable memory blocks, and doDragDrop, which runs the drag through the
// frame's platform. The file travels as a file-drop block (a 20-byte header and the path in
// 16-bit characters); the platform offers the path in its own protocol's form (on X, a
// text/uri-list).
//
// Reference counts start at 0; the creator takes the first reference. Release deletes the
// object when the count comes back to 0 and refuses to go below 0.
//
// Threads: the GUI thread, as the toolkit.
#pragma once

#include "platform/gui/Drag.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gui {

class IPlatformFrame;

// Results: 0 and above succeed, below 0 fail.
using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT DATA_S_SAMEFORMATETC = 2;
inline constexpr HRESULT DRAGDROP_S_DROP = 3;
inline constexpr HRESULT DRAGDROP_S_CANCEL = 4;
inline constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 5;
inline constexpr HRESULT E_NOTIMPL = -1;
inline constexpr HRESULT E_NOINTERFACE = -2;
inline constexpr HRESULT E_POINTER = -3;
inline constexpr HRESULT E_INVALIDARG = -4;
inline constexpr HRESULT E_OUTOFMEMORY = -5;
inline constexpr HRESULT DV_E_FORMATETC = -6;
inline constexpr HRESULT DV_E_DVASPECT = -7;
inline constexpr HRESULT DV_E_TYMED = -8;
inline constexpr HRESULT DV_E_CLIPFORMAT = -9;
inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = -10;

// The clipboard format of a file drop.
inline constexpr uint16_t CF_HDROP = 15;
inline constexpr uint32_t DVASPECT_CONTENT = 1;
// Medium types, bits that a request may combine.
inline constexpr uint32_t TYMED_NULL = 0;
inline constexpr uint32_t TYMED_HGLOBAL = 1;
inline constexpr uint32_t TYMED_FILE = 2;
inline constexpr uint32_t TYMED_ISTREAM = 4;
inline constexpr uint32_t TYMED_ISTORAGE = 8;
inline constexpr uint32_t TYMED_GDI = 16;
inline constexpr uint32_t TYMED_MFPICT = 32;
inline constexpr uint32_t TYMED_ENHMF = 64;
inline constexpr uint32_t DATADIR_GET = 1;
inline constexpr uint32_t DROPEFFECT_NONE = 0;
inline constexpr uint32_t DROPEFFECT_COPY = 1;

enum class CInterfaceId {
    kUnknown,
    kDataObject,
    kDropSource,
    kEnumFormatEtc,
    kStream,
    kStorage,
};

class CIUnknown {
public:
    virtual HRESULT QueryInterface(CInterfaceId id, void** object) = 0;
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;

protected:
    virtual ~CIUnknown() = default;
};

// A counted object: AddRef and Release as above.
template <class Interface> class CCounted : public Interface {
public:
    unsigned long AddRef() override { return ++count_; }
    unsigned long Release() override {
        if (count_ == 0)
            return 0; // a release no reference stands behind
        if (--count_ > 0)
            return count_;
        delete this;
        return 0;
    }
    unsigned long referenceCount() const { return count_; }

protected:
    // The object itself and a new reference for `own` and kUnknown; nothing for the rest.
    HRESULT answerQuery(CInterfaceId id, CInterfaceId own, void** object) {
        if (!object)
            return E_POINTER;
        if (id != CInterfaceId::kUnknown && id != own) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }

private:
    unsigned long count_ = 0;
};

// A movable memory block, zero-initialised at allocation.
struct CGlobalMemory {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    int locks = 0;
};
// Null when the memory cannot be had.
CGlobalMemory* globalAlloc(size_t size);
// The block's bytes, counted as locked; null for no block.
void* globalLock(CGlobalMemory* block);
void globalUnlock(CGlobalMemory* block);
void globalFree(CGlobalMemory* block);
// A copy of the block; null when it cannot be made.
CGlobalMemory* globalDuplicate(const CGlobalMemory* block);

struct FORMATETC {
    uint16_t cfFormat = 0;
    void* ptd = nullptr; // a target device: not owned, carried as it is
    uint32_t dwAspect = DVASPECT_CONTENT;
    int32_t lindex = -1;
    uint32_t tymed = TYMED_NULL;
};

// A handle medium (memory, picture or file name, all kept as a memory block here) holds
// `hGlobal`; a stream or storage holds `pstm`. With `pUnkForRelease` the medium's release is
// that object's: releasing the medium releases it instead of freeing the handle.
struct STGMEDIUM {
    uint32_t tymed = TYMED_NULL;
    CGlobalMemory* hGlobal = nullptr;
    CIUnknown* pstm = nullptr;
    CIUnknown* pUnkForRelease = nullptr;
};
void ReleaseStgMedium(STGMEDIUM* medium);
// A copy of `from` for `format`: handles duplicated, interfaces shared with a reference more.
// False when a handle cannot be duplicated (the copy is then empty).
bool copyMedium(STGMEDIUM& to, const STGMEDIUM& from);

class CIDropSource : public CCounted<CIUnknown> {
public:
    bool dropped = false;

    HRESULT QueryInterface(CInterfaceId id, void** object) override;
    // keyState: the toolkit's buttons and modifiers held.
    virtual HRESULT QueryContinueDrag(bool escapePressed, long keyState);
    virtual HRESULT GiveFeedback(uint32_t effect);
};

class CEnumFormatEtc : public CCounted<CIUnknown> {
public:
    explicit CEnumFormatEtc(std::vector<FORMATETC> formats, size_t position = 0);

    HRESULT QueryInterface(CInterfaceId id, void** object) override;
    HRESULT Next(unsigned long count, FORMATETC* formats, unsigned long* fetched);
    HRESULT Skip(unsigned long count);
    HRESULT Reset();
    HRESULT Clone(CEnumFormatEtc** out);

private:
    std::vector<FORMATETC> formats_;
    size_t position_;
};

class CIDataObject : public CCounted<CIUnknown> {
public:
    // The drop source is kept for the drag's sake; the object never calls it.
    explicit CIDataObject(CIDropSource* dropSource);

    HRESULT QueryInterface(CInterfaceId id, void** object) override;
    HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium);
    HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM* medium);
    HRESULT QueryGetData(const FORMATETC* format);
    HRESULT GetCanonicalFormatEtc(const FORMATETC* format, FORMATETC* out);
    // With `release` the object takes the caller's medium itself; otherwise a copy of it.
    HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, bool release);
    HRESULT EnumFormatEtc(uint32_t direction, CEnumFormatEtc** out);
    HRESULT DAdvise(const FORMATETC* format, uint32_t flags, void* sink, uint32_t* connection);
    HRESULT DUnadvise(uint32_t connection);
    HRESULT EnumDAdvise(void** out);

    CIDropSource* getDropSource() const { return dropSource_; }

private:
    ~CIDataObject() override;

    CIDropSource* dropSource_;
    std::vector<std::unique_ptr<FORMATETC>> formats_;
    std::vector<std::unique_ptr<STGMEDIUM>> media_;
};

// The file-drop block: the list's offset 20 (a 32-bit word), the drop point 0, 0, the non-client
// flag 0 and the wide flag 1, then from byte 20 each byte of the path widened to 16 bits and two
// 16-bit zeros: 2 x length + 24 bytes.
inline constexpr uint32_t kFileDropHeaderSize = 20;
size_t fileDropBlockSize(size_t pathLength);
// Null for no path or no memory.
CGlobalMemory* makeFileDropBlock(const char* path);
// The first path of a wide file-drop block; false for a block that is not one.
bool fileDropPath(const CGlobalMemory* block, std::string& path);

// One file:// URI, the path's bytes percent-encoded but for the unreserved and '/', ending in
// CRLF: what a text/uri-list of one file holds.
std::string fileUriList(const std::string& path);

// Runs a drag of the data object's file drop through `platform`: the source decides after each
// event. DRAGDROP_S_DROP with DROPEFFECT_COPY in `effect` when a target took the file (the copy
// effect must be allowed), DRAGDROP_S_CANCEL otherwise; E_INVALIDARG for a missing argument,
// DV_E_FORMATETC when the data holds no file drop.
HRESULT doDragDrop(IPlatformFrame* platform, CIDataObject* data, CIDropSource* source,
                   uint32_t allowedEffects, uint32_t* effect);

} // namespace gui
