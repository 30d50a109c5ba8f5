// The file drag's pieces without a display: the file-drop block and the URI list made from it,
// the data object's answers, the format enumerator, reference counts, the drop source, and
// doDragDrop handing the block's path to the platform.
#include "platform/gui/DragDrop.h"
#include "platform/gui/Frame.h"
#include "platform/gui/Input.h"
#include "tests/platform/gui/GuiSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace gui;

// Copies the bytes out, so the vector stays valid after the block is freed. The block must not be
// null.
std::vector<uint8_t> bytesOf(const CGlobalMemory* block) {
    return std::vector<uint8_t>(block->bytes.get(), block->bytes.get() + block->size);
}

// Sets just the fields the tests compare. Leaving out the aspect asks for the content; the tests
// pass 4 to ask for an aspect that was not stored.
FORMATETC formatOf(uint16_t clipboard, uint32_t tymed, uint32_t aspect = DVASPECT_CONTENT) {
    FORMATETC f;
    f.cfFormat = clipboard;
    f.tymed = tymed;
    f.dwAspect = aspect;
    return f;
}

// A stream medium that counts its references.
struct CountedStream : CCounted<CIUnknown> {
    // Hands the shared query helper its own id, so the object answers as a stream or as the plain
    // base and refuses other ids.
    HRESULT QueryInterface(CInterfaceId id, void** object) override {
        return answerQuery(id, CInterfaceId::kStream, object);
    }
};

// A data object with one reference, released at the end of the scope.
struct HeldData {
    // Declared before the data object because members initialise in this order and the data object
    // is built from the source.
    CIDropSource* source = new CIDropSource;
    CIDataObject* data = new CIDataObject(source);
    HeldData() {
        // New counted objects start at zero references, so one is taken on each here. Without it
        // the releases in the destructor would be refused and the objects would stay behind.
        source->AddRef();
        data->AddRef();
    }
    ~HeldData() {
        data->Release();
        source->Release();
    }
    // Hands the object a block of `bytes` under the format (a stream format gets no stream).
    void store(const FORMATETC& format, const std::string& bytes) {
        // The ASSERT below returns from this helper only, so a failed store is reported but the
        // calling test carries on.
        STGMEDIUM m;
        m.tymed = format.tymed;
        if (format.tymed != TYMED_ISTREAM) {
            m.hGlobal = globalAlloc(bytes.size());
            std::memcpy(m.hGlobal->bytes.get(), bytes.data(), bytes.size());
        }
        // The true hands the medium over with the call, so the block is not freed here. The tests
        // that keep their own block pass false.
        ASSERT_EQ(data->SetData(&format, &m, true), S_OK);
    }
};

TEST(FileDropBlock, AnEightCharacterFolderMakesSeventyBytesHeaderPathAndTwoZeroCharacters) {
    // 8 characters of folder, a slash and 14 of file name make 23. The block is then 20 bytes of
    // header, 2 * 23 = 46 of path and 4 of zeros, 70 in all.
    const std::string path = std::string("/tmp/abc") + "/" + "midi639226.mid";
    ASSERT_EQ(path.size(), 23u);
    CGlobalMemory* block = makeFileDropBlock(path.c_str());
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->size, 70u);
    const auto b = bytesOf(block);
    // Bytes 0 to 3 hold the offset of the name list, little-endian, here 20, right behind the
    // header. Byte 16 is the flag for wide characters.
    const std::vector<uint8_t> header = {20, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0,  0, 0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 20), header);
    for (size_t i = 0; i < path.size(); ++i) {
        EXPECT_EQ(b[20 + 2 * i], static_cast<uint8_t>(path[i])) << i;
        EXPECT_EQ(b[21 + 2 * i], 0) << i;
    }
    // The path ends at 20 + 46 = 66. The first zero character ends the name and the second ends
    // the list.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 66, b.end()), std::vector<uint8_t>(4, 0));
    std::string back;
    EXPECT_TRUE(fileDropPath(block, back));
    EXPECT_EQ(back, path);
    globalFree(block);
}

TEST(FileDropBlock, AUtf8PathSurvivesTheWideningAndBecomesOnePercentEncodedUri) {
    // Each byte widened on its own: the block is two bytes a byte, not a character.
    const std::string path = "/tmp/K\xc3\xb6rper 100%/midi639226.mid";
    CGlobalMemory* block = makeFileDropBlock(path.c_str());
    ASSERT_NE(block, nullptr);
    // 24 is the 20-byte header plus the two closing zero characters.
    EXPECT_EQ(block->size, 2 * path.size() + 24);
    std::string back;
    ASSERT_TRUE(fileDropPath(block, back));
    EXPECT_EQ(back, path);
    // Slashes stay as separators, while the space, the percent sign and bytes above ASCII are
    // escaped one byte at a time. The line ends in CR LF, as a URI list requires.
    EXPECT_EQ(fileUriList(back), "file:///tmp/K%C3%B6rper%20100%25/midi639226.mid\r\n");
    // Letters, minus, underscore, dot and tilde pass unescaped. A bare # or ? would start a
    // fragment or a query and cut the path short.
    EXPECT_EQ(fileUriList("/a-b_c.~d/#?"), "file:///a-b_c.~d/%23%3F\r\n");
    globalFree(block);
}

TEST(FileDropBlock, ABlockThatIsNotAWideFileDropGivesNoPath) {
    CGlobalMemory* good = makeFileDropBlock("/tmp/x.mid");
    ASSERT_NE(good, nullptr);
    struct Case {
        const char* what;
        std::function<void(CGlobalMemory&)> spoil;
    };
    // The good block is 20 + 2 * 10 + 4 = 44 bytes, so an offset of 200 points past its end and 4
    // points into the header. Taking 4 off the size removes both zero characters. Setting byte 21
    // turns the leading slash, 0x2F, into 0x012F, which does not fit a byte.
    const std::vector<Case> cases = {
        {"narrow characters", [](CGlobalMemory& m) { m.bytes[16] = 0; }},
        {"list beyond the block", [](CGlobalMemory& m) { m.bytes[0] = 200; }},
        {"list inside the header", [](CGlobalMemory& m) { m.bytes[0] = 4; }},
        {"no end to the name", [](CGlobalMemory& m) { m.size -= 4; }},
        {"a character above a byte", [](CGlobalMemory& m) { m.bytes[21] = 1; }},
        {"shorter than its header", [](CGlobalMemory& m) { m.size = 12; }},
        {"an empty list", [](CGlobalMemory& m) { m.bytes[20] = 0; }},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh duplicate, so a refusal can only come from that one change.
        CGlobalMemory* block = globalDuplicate(good);
        ASSERT_NE(block, nullptr);
        c.spoil(*block);
        std::string path = "stale";
        EXPECT_FALSE(fileDropPath(block, path)) << c.what;
        globalFree(block);
    }
    std::string path;
    EXPECT_FALSE(fileDropPath(nullptr, path));
    EXPECT_EQ(makeFileDropBlock(nullptr), nullptr);
    globalFree(good);
}

TEST(DataObject, QueryGetDataAnswersByMediumThenClipboardFormatThenTheLastStored) {
    HeldData one;
    one.store(formatOf(CF_HDROP, TYMED_HGLOBAL), "x");
    HeldData none;
    HeldData two; // the answer for no match is the last stored format's
    // The two entries differ in both medium and format, so the answers for format 7 show which
    // entry decided. Asked for in memory, the first entry alone would give DV_E_CLIPFORMAT, but
    // the last one, a stream, gives DV_E_TYMED. Both its medium and its format differ there, so
    // the medium is compared first.
    two.store(formatOf(CF_HDROP, TYMED_HGLOBAL), "x");
    two.store(formatOf(2, TYMED_ISTREAM), "y");
    struct Case {
        const char* what;
        HeldData* data;
        FORMATETC asked;
        HRESULT expected;
    };
    // The asked medium is a set of bits: one bit in common with the stored medium is enough. A
    // match on an earlier entry answers S_OK whatever the last entry would say.
    const Case cases[] = {
        {"a file drop in memory", &one, formatOf(CF_HDROP, TYMED_HGLOBAL), S_OK},
        {"a file drop in memory or a stream", &one,
         formatOf(CF_HDROP, TYMED_HGLOBAL | TYMED_ISTREAM), S_OK},
        {"a file drop as a stream only", &one, formatOf(CF_HDROP, TYMED_ISTREAM), DV_E_TYMED},
        {"another format in memory", &one, formatOf(2, TYMED_HGLOBAL), DV_E_CLIPFORMAT},
        {"not the content", &one, formatOf(CF_HDROP, TYMED_HGLOBAL, 4), DV_E_DVASPECT},
        {"nothing stored", &none, formatOf(CF_HDROP, TYMED_HGLOBAL), DV_E_TYMED},
        {"the first matches", &two, formatOf(CF_HDROP, TYMED_HGLOBAL), S_OK},
        {"last stored: medium differs", &two, formatOf(7, TYMED_HGLOBAL), DV_E_TYMED},
        {"last stored: format differs", &two, formatOf(7, TYMED_ISTREAM), DV_E_CLIPFORMAT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.data->data->QueryGetData(&c.asked), c.expected) << c.what;
    EXPECT_EQ(one.data->QueryGetData(nullptr), E_INVALIDARG);
}

TEST(DataObject, GetDataGivesACopyOfTheFirstMatchAndTheRestAnswerAsTheirKind) {
    HeldData d;
    d.store(formatOf(CF_HDROP, TYMED_HGLOBAL), "first");
    d.store(formatOf(CF_HDROP, TYMED_HGLOBAL), "second");
    // Asks for two media, but the medium that comes back names just the one that was stored.
    const FORMATETC asked = formatOf(CF_HDROP, TYMED_HGLOBAL | TYMED_FILE);
    STGMEDIUM m;
    ASSERT_EQ(d.data->GetData(&asked, &m), S_OK);
    EXPECT_EQ(m.tymed, TYMED_HGLOBAL);
    ASSERT_NE(m.hGlobal, nullptr);
    // Built with the size because the stored bytes have no terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m.hGlobal->bytes.get()), m.hGlobal->size),
              "first");
    ReleaseStgMedium(&m); // the copy is the caller's; the object keeps its own
    EXPECT_EQ(m.hGlobal, nullptr);
    ASSERT_EQ(d.data->GetData(&asked, &m), S_OK);
    ReleaseStgMedium(&m);

    // The same mismatch of aspect that QueryGetData reports as DV_E_DVASPECT comes back from
    // GetData as the general DV_E_FORMATETC.
    const FORMATETC other = formatOf(CF_HDROP, TYMED_HGLOBAL, 4);
    EXPECT_EQ(d.data->GetData(&other, &m), DV_E_FORMATETC);
    EXPECT_EQ(d.data->GetData(nullptr, &m), E_INVALIDARG);
    EXPECT_EQ(d.data->GetData(&asked, nullptr), E_INVALIDARG);
    EXPECT_EQ(d.data->GetDataHere(&asked, &m), E_NOTIMPL);
    FORMATETC out = formatOf(9, TYMED_GDI);
    EXPECT_EQ(d.data->GetCanonicalFormatEtc(&asked, &out), DATA_S_SAMEFORMATETC);
    EXPECT_EQ(out.cfFormat, 9) << "left as it was";
    EXPECT_EQ(d.data->GetCanonicalFormatEtc(&asked, nullptr), E_INVALIDARG);
    uint32_t connection = 0;
    EXPECT_EQ(d.data->DAdvise(&asked, 0, nullptr, &connection), OLE_E_ADVISENOTSUPPORTED);
    EXPECT_EQ(d.data->DUnadvise(connection), E_NOTIMPL);
    EXPECT_EQ(d.data->EnumDAdvise(nullptr), OLE_E_ADVISENOTSUPPORTED);
    STGMEDIUM any;
    EXPECT_EQ(d.data->SetData(nullptr, &any, true), E_INVALIDARG);
    EXPECT_EQ(d.data->SetData(&asked, nullptr, true), E_INVALIDARG);
}

TEST(DataObject, AStoredCopyOwnsItsOwnHandleAndSharesAStreamWithAReferenceMore) {
    auto* stream = new CountedStream;
    // The test's own reference keeps the stream alive past the data object, so its count can still
    // be read after the inner scope.
    stream->AddRef();
    {
        HeldData d;
        // Without release the caller keeps its block: the object stores a duplicate.
        STGMEDIUM mine;
        mine.tymed = TYMED_HGLOBAL;
        mine.hGlobal = globalAlloc(3);
        const FORMATETC memory = formatOf(CF_HDROP, TYMED_HGLOBAL);
        ASSERT_EQ(d.data->SetData(&memory, &mine, false), S_OK);
        // Written after the store: had the object kept the caller's block, the z would show up in
        // the data read back. The check for 0 relies on a new block being zeroed.
        mine.hGlobal->bytes[0] = 'z';
        STGMEDIUM got;
        ASSERT_EQ(d.data->GetData(&memory, &got), S_OK);
        EXPECT_EQ(got.hGlobal->bytes[0], 0) << "the stored copy is not the caller's block";
        ReleaseStgMedium(&got);
        ReleaseStgMedium(&mine);

        STGMEDIUM shared;
        shared.tymed = TYMED_ISTREAM;
        shared.pstm = stream;
        const FORMATETC asStream = formatOf(3, TYMED_ISTREAM);
        ASSERT_EQ(d.data->SetData(&asStream, &shared, false), S_OK);
        // One reference is the test's and one the object's. GetData adds a third for the caller,
        // which ReleaseStgMedium gives back.
        EXPECT_EQ(stream->referenceCount(), 2u);
        ASSERT_EQ(d.data->GetData(&asStream, &got), S_OK);
        EXPECT_EQ(got.pstm, stream);
        EXPECT_EQ(stream->referenceCount(), 3u);
        ReleaseStgMedium(&got);
        EXPECT_EQ(stream->referenceCount(), 2u);
    }
    EXPECT_EQ(stream->referenceCount(), 1u) << "the object released its medium with itself";
    stream->Release();
}

TEST(FormatEnumerator, NextAndSkipOverOneFormat) {
    HeldData d;
    d.store(formatOf(CF_HDROP, TYMED_HGLOBAL), "x");
    CEnumFormatEtc* e = nullptr;
    ASSERT_EQ(d.data->EnumFormatEtc(DATADIR_GET, &e), S_OK);
    ASSERT_NE(e, nullptr);
    // The enumerator arrives with one reference that belongs to the caller, hence the Release at
    // the end.
    EXPECT_EQ(e->referenceCount(), 1u);

    FORMATETC got[2];
    // Starts at a value no call here would return, so the check sees that the count was really
    // written.
    unsigned long fetched = 9;
    EXPECT_EQ(e->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0].cfFormat, CF_HDROP);
    EXPECT_EQ(got[0].tymed, TYMED_HGLOBAL);
    EXPECT_EQ(e->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    EXPECT_EQ(e->Reset(), S_OK);
    // The list holds one format, so skipping two fails. Had it moved to the end anyway, the skip
    // of one after it would fail too.
    EXPECT_EQ(e->Skip(2), S_FALSE);
    EXPECT_EQ(e->Skip(1), S_OK) << "a refused skip leaves the position";
    // A missing count is allowed when one format is asked for; this S_FALSE comes from standing at
    // the end of the list.
    EXPECT_EQ(e->Next(1, got, nullptr), S_FALSE);

    e->Reset();
    EXPECT_EQ(e->Next(2, got, nullptr), S_FALSE) << "more than one needs a count back";
    EXPECT_EQ(e->Next(0, got, &fetched), S_FALSE);
    EXPECT_EQ(e->Next(1, nullptr, &fetched), S_FALSE);
    // Still finds the one format, which shows that the three refused calls above did not move the
    // position.
    EXPECT_EQ(e->Next(2, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u) << "the list ended before the count";

    e->Reset();
    CEnumFormatEtc* clone = nullptr;
    EXPECT_EQ(e->Clone(nullptr), E_POINTER);
    // Moves off the start before cloning, so a clone that began at zero would be caught by its
    // first Next.
    ASSERT_EQ(e->Skip(1), S_OK);
    ASSERT_EQ(e->Clone(&clone), S_OK);
    EXPECT_EQ(clone->Next(1, got, &fetched), S_FALSE) << "at the same position";
    clone->Reset();
    EXPECT_EQ(clone->Next(1, got, &fetched), S_OK);
    clone->Release();
    e->Release();

    // A direction other than DATADIR_GET has no enumerator.
    EXPECT_EQ(d.data->EnumFormatEtc(2, &e), E_NOTIMPL);
    EXPECT_EQ(d.data->EnumFormatEtc(DATADIR_GET, nullptr), E_POINTER);
}

TEST(CountedObjects, QueryInterfaceAndAReleaseBelowZero) {
    HeldData d;
    struct Case {
        CIUnknown* object;
        CInterfaceId own;
    };
    CEnumFormatEtc* e = nullptr;
    ASSERT_EQ(d.data->EnumFormatEtc(DATADIR_GET, &e), S_OK);
    const Case cases[] = {{d.data, CInterfaceId::kDataObject},
                          {d.source, CInterfaceId::kDropSource},
                          {e, CInterfaceId::kEnumFormatEtc}};
    for (const Case& c : cases) {
        for (CInterfaceId asked :
             {CInterfaceId::kUnknown, CInterfaceId::kDataObject, CInterfaceId::kDropSource,
              CInterfaceId::kEnumFormatEtc, CInterfaceId::kStream}) {
            // Starts as a non-null pointer, so a refused query has to clear it to pass.
            void* out = reinterpret_cast<void*>(1);
            const bool answers = asked == CInterfaceId::kUnknown || asked == c.own;
            EXPECT_EQ(c.object->QueryInterface(asked, &out), answers ? S_OK : E_NOINTERFACE);
            if (answers) {
                EXPECT_EQ(out, c.object);
                // Each object enters with one reference and the query makes it two, so this
                // release returns 1 and leaves the object alive for the next id.
                EXPECT_EQ(c.object->Release(), 1u) << "the query took a reference";
            } else {
                EXPECT_EQ(out, nullptr);
            }
        }
        EXPECT_EQ(c.object->QueryInterface(CInterfaceId::kUnknown, nullptr), E_POINTER);
    }
    e->Release();

    // No reference taken yet: a release is refused and the object stays.
    auto* loose = new CIDropSource;
    EXPECT_EQ(loose->Release(), 0u);
    EXPECT_EQ(loose->AddRef(), 1u);
    // The second reference shows that a release deletes the object only when the count reaches
    // zero, not at the first call.
    EXPECT_EQ(loose->AddRef(), 2u);
    EXPECT_EQ(loose->Release(), 1u);
    EXPECT_EQ(loose->Release(), 0u); // deleted here, once
}

TEST(DropSource, EscapeCancelsAHeldButtonGoesOnAndNoneDrops) {
    struct Case {
        bool escape;
        long keys;
        HRESULT expected;
    };
    // Escape wins over the buttons. Left or right keeps the drag going, with or without a
    // modifier; the middle button or a modifier alone does not count as held and so drops.
    const Case cases[] = {
        {true, kLButton, DRAGDROP_S_CANCEL},
        {true, 0, DRAGDROP_S_CANCEL},
        {false, kLButton, S_OK},
        {false, kRButton, S_OK},
        {false, kLButton | kShift, S_OK},
        {false, kMButton, DRAGDROP_S_DROP},
        {false, kShift, DRAGDROP_S_DROP},
        {false, 0, DRAGDROP_S_DROP},
    };
    for (const Case& c : cases) {
        // A new source for each case, so the dropped flag cannot carry over. It lives on the stack
        // and takes no reference, so no release may delete it.
        CIDropSource s;
        EXPECT_EQ(s.QueryContinueDrag(c.escape, c.keys), c.expected) << c.escape << " " << c.keys;
        EXPECT_EQ(s.dropped, c.expected == DRAGDROP_S_DROP);
        EXPECT_EQ(s.GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
    }
}

// A platform that drags by asking the feedback a scripted series of button states.
struct DragPlatform : gui_test::FakePlatform {
    std::vector<std::string> paths;
    // Two steps with the button held and one with it up, which the source answers with go on, go
    // on and drop.
    std::vector<long> script = {kLButton, kLButton, 0};
    bool escapeFirst = false;
    CDragEnd whenDropped = CDragEnd::kDropped;
    CDragEnd dragFile(const std::string& path, CDragFeedback& feedback) override {
        paths.push_back(path);
        for (size_t i = 0; i < script.size(); ++i) {
            // Escape is reported on the first step only, which is enough to end the drag there.
            const CDragStep step = feedback.queryContinue(escapeFirst && i == 0, script[i]);
            if (step == CDragStep::kCancel)
                return CDragEnd::kCancelled;
            // The source has agreed to the drop, but the platform still reports how it ended, so a
            // test can script a target that refuses or times out.
            if (step == CDragStep::kDrop)
                return whenDropped;
        }
        // Reached when the script runs out with the button still held.
        return CDragEnd::kCancelled;
    }
};

TEST(DoDragDrop, TheBlocksPathGoesToThePlatformAndItsEndBecomesTheResult) {
    HeldData d;
    STGMEDIUM m;
    m.tymed = TYMED_HGLOBAL;
    m.hGlobal = makeFileDropBlock("/tmp/q/midi639226.mid");
    const FORMATETC format = formatOf(CF_HDROP, TYMED_HGLOBAL);
    ASSERT_EQ(d.data->SetData(&format, &m, true), S_OK);

    DragPlatform platform;
    // Neither of the effects checked below, so an effect left unwritten fails the test.
    uint32_t effect = 99;
    EXPECT_EQ(doDragDrop(&platform, d.data, d.source, DROPEFFECT_COPY, &effect), DRAGDROP_S_DROP);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    EXPECT_TRUE(d.source->dropped);
    ASSERT_EQ(platform.paths.size(), 1u);
    EXPECT_EQ(platform.paths[0], "/tmp/q/midi639226.mid");

    platform.escapeFirst = true;
    EXPECT_EQ(doDragDrop(&platform, d.data, d.source, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    platform.escapeFirst = false;
    // The button was released as for a drop, yet an end other than kDropped still gives the cancel
    // result.
    for (CDragEnd end : {CDragEnd::kNoTarget, CDragEnd::kTimedOut, CDragEnd::kRefused}) {
        platform.whenDropped = end;
        EXPECT_EQ(doDragDrop(&platform, d.data, d.source, DROPEFFECT_COPY, &effect),
                  DRAGDROP_S_CANCEL);
    }
    const size_t asked = platform.paths.size();
    // The allowed effects lack copy, so the call returns before the platform sees a path, and the
    // number of recorded paths stays the same.
    EXPECT_EQ(doDragDrop(&platform, d.data, d.source, 2, &effect), DRAGDROP_S_CANCEL);
    EXPECT_EQ(platform.paths.size(), asked) << "no copy allowed: nothing to offer";

    gui_test::FakePlatform plain; // no drag protocol
    EXPECT_EQ(doDragDrop(&plain, d.data, d.source, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
    EXPECT_EQ(doDragDrop(nullptr, d.data, d.source, DROPEFFECT_COPY, &effect), E_INVALIDARG);
    EXPECT_EQ(doDragDrop(&platform, d.data, d.source, DROPEFFECT_COPY, nullptr), E_INVALIDARG);

    // With nothing stored there is no file-drop block to take a path from, and the result is the
    // error GetData gives for a format it does not hold.
    HeldData empty;
    EXPECT_EQ(doDragDrop(&platform, empty.data, empty.source, DROPEFFECT_COPY, &effect),
              DV_E_FORMATETC);
}

} // namespace
