/*
 * Tests WritePasses, which writes each pass of a TWipeAlgorithm over a byte range of an open
 * handle in buffer-sized chunks. It restarts the pattern at every buffer, reports progress through
 * the method's OnProgress and flushes after each pass. RecordingPlatform forwards to the real
 * platform while recording writes, flushes and debug messages, and it can fail or shorten calls.
 * ScopedPlatform installs it only around the call under test. A PassBuffer kept across calls holds
 * the mapped buffer and the random streams each pass used, so tests can reproduce what was
 * written. The last two tests check the result on a real ext4 volume and on a loop device.
 */
#include "engine/PassWriter.h"

#include "fixtures/Files.h"
#include "fixtures/LoopDevice.h"
#include "fixtures/MountedVolume.h"
#include "fixtures/Scanner.h"
#include "platform/ForwardingPlatform.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>

namespace purgix {
namespace {

using test::TempDir;

// One write as the platform saw it: where it started and the bytes actually accepted.
struct WriteCall {
    std::int64_t position; // file position before the write
    std::vector<std::byte> bytes;
};

// The real backend, recording every write and able to fail or shorten one.
class RecordingPlatform : public ForwardingPlatform {
public:
    std::vector<WriteCall> writes;
    std::vector<std::string> debugLines;
    std::uint32_t maxPerWrite = UINT32_MAX; // larger writes come back short
    std::int64_t failAfterBytes = -1;       // the write reaching past this fails
    bool writeNothing = false;              // success with 0 bytes
    bool failSeek = false;
    bool failFlush = false;
    // How many writes had been made at each flush.
    std::vector<std::size_t> flushes;
    // Bytes accepted across all writes since the recorder was made; failAfterBytes is judged
    // against this total.
    std::int64_t totalWritten = 0;
    // Checks what the writer filled: bytes still holding the sentinel were never touched.
    std::size_t touchedBytes = 0;

    bool WriteFile(Handle& file, std::span<const std::byte> buffer,
                   std::uint32_t& bytesWritten) override {
        // Asks the base class for the position, so a failSeek setting does not disturb the
        // recording.
        const std::int64_t position = ForwardingPlatform::SetFilePointer(file, 0, FILE_CURRENT);
        // Reports success with nothing written; the writer counts this as a failure, as the last
        // case of FailuresEndTheCallWithTheSystemMessage shows.
        if (writeNothing) {
            bytesWritten = 0;
            return true;
        }
        // The whole write fails if it would carry the total past the limit. With a limit of 2500
        // and 1000-byte chunks, the third write (2000 + 1000) fails and none of it is written.
        if (failAfterBytes >= 0 &&
            totalWritten + static_cast<std::int64_t>(buffer.size()) > failAfterBytes) {
            SetLastError(ERROR_DISK_FULL);
            bytesWritten = 0;
            return false;
        }
        // Passes on at most maxPerWrite bytes, so a larger request comes back short and the writer
        // must send the rest itself.
        auto part = buffer.first(std::min<std::size_t>(buffer.size(), maxPerWrite));
        if (!ForwardingPlatform::WriteFile(file, part, bytesWritten))
            return false;
        totalWritten += bytesWritten;
        // Only the bytes the real write accepted are recorded.
        writes.push_back({position, {part.begin(), part.begin() + bytesWritten}});
        return true;
    }
    std::int64_t SetFilePointer(Handle& file, std::int64_t distance,
                                std::uint32_t moveMethod) override {
        if (failSeek) {
            SetLastError(ERROR_NEGATIVE_SEEK);
            return INVALID_SET_FILE_POINTER;
        }
        return ForwardingPlatform::SetFilePointer(file, distance, moveMethod);
    }
    bool FlushFileBuffers(Handle& file) override {
        // Records how many writes preceded this flush before deciding whether it fails.
        flushes.push_back(writes.size());
        if (failFlush) {
            SetLastError(ERROR_IO_DEVICE);
            return false;
        }
        return ForwardingPlatform::FlushFileBuffers(file);
    }
    void OutputDebugString(const std::string& text) override { debugLines.push_back(text); }
    PageBuffer VirtualAlloc(std::size_t size) override {
        PageBuffer buffer = ForwardingPlatform::VirtualAlloc(size);
        // Fills each new buffer with the 0xEE sentinel so VirtualFree can tell which bytes the
        // writer filled.
        std::memset(buffer.data(), 0xEE, size);
        return buffer;
    }
    void VirtualFree(std::byte* data, std::size_t size) override {
        // Takes one past the highest byte that no longer holds the sentinel; a filled byte that
        // happens to equal 0xEE is missed only if no later byte changed.
        touchedBytes = 0;
        for (std::size_t i = 0; i < size; ++i)
            if (data[i] != std::byte{0xEE})
                touchedBytes = i + 1;
        ForwardingPlatform::VirtualFree(data, size);
    }
};

// One OnProgress call: pass number, pass count, bytes done in the pass and the pass's total.
struct Progress {
    std::int32_t round, passCount;
    std::int64_t done, total;
    bool operator==(const Progress&) const = default;
};

class PassWriterTest : public ::testing::Test {
protected:
    TempDir dir;
    RecordingPlatform recorder;
    TWipeAlgorithm method;
    std::vector<Progress> reports;

    void SetUp() override {
        // Records every progress report and never sets cancel.
        method.OnProgress = [this](TWipeAlgorithm&, std::int32_t round, std::int32_t passCount,
                                   std::int64_t done, std::int64_t total, bool&) {
            reports.push_back({round, passCount, done, total});
        };
    }
    TWipePattern& add(TWipePatternType type, const std::string& data = "",
                      std::int32_t length = 0) {
        // Appends a pass to the fixture's method and returns it so a test can change it further.
        auto& pass = method.Add(std::make_unique<TWipePattern>());
        pass.PatternType = type;
        pass.PatternData = data;
        pass.RandomLength = length;
        return pass;
    }
    Handle open(const std::string& contents = "") {
        // Rewrites the target with the given contents each time, so every call starts from a fresh
        // file.
        const std::string path = dir.writeFile("target", contents);
        return platform().CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL);
    }
    std::string fileContents() {
        std::ifstream in(dir.file("target"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Writes through the recorder.
    bool write(std::uint32_t bufferSize, std::int64_t offset, std::int64_t count,
               const std::string& contents = "") {
        Handle handle = open(contents);
        // The file is opened through the real platform; the recorder is installed only for the
        // WritePasses call and removed when guard leaves scope.
        EXPECT_TRUE(handle.valid());
        ScopedPlatform guard(recorder);
        return WritePasses(method, handle, bufferSize, offset, count);
    }
    std::vector<std::size_t> chunkSizes() const {
        std::vector<std::size_t> sizes;
        for (const auto& w : recorder.writes)
            sizes.push_back(w.bytes.size());
        return sizes;
    }
};

TEST_F(PassWriterTest, ChunksAndProgressFollowTheBufferSize) {
    struct Case {
        std::int64_t count;
        std::vector<std::size_t> chunks; // per pass
        std::vector<std::int64_t> done;
    };
    // With a 1000-byte buffer, 2500 bytes go out as 1000, 1000 and 500, and progress reports the
    // running total within the pass. A count of 0 writes, flushes and reports nothing.
    const Case cases[] = {
        {0, {}, {}},
        {100, {100}, {100}},
        {1000, {1000}, {1000}},
        {2500, {1000, 1000, 500}, {1000, 2000, 2500}},
    };
    add(pt_pattern, "AB");
    add(pt_pattern, "CD");
    for (const auto& c : cases) {
        recorder.writes.clear();
        recorder.flushes.clear();
        reports.clear();
        ASSERT_TRUE(write(1000, 0, c.count)) << c.count;
        // Each pass is made durable once, at its end, before the next one writes.
        const std::size_t n = c.chunks.size();
        const std::vector<std::size_t> flushes =
            n ? std::vector<std::size_t>{n, 2 * n} : std::vector<std::size_t>{};
        EXPECT_EQ(recorder.flushes, flushes) << c.count;
        std::vector<std::size_t> chunks = c.chunks;
        chunks.insert(chunks.end(), c.chunks.begin(), c.chunks.end());
        EXPECT_EQ(chunkSizes(), chunks) << c.count;
        std::vector<Progress> expected;
        for (std::int32_t round : {1, 2})
            for (std::int64_t done : c.done)
                expected.push_back({round, 2, done, c.count});
        EXPECT_EQ(reports, expected) << c.count;
    }
}

TEST_F(PassWriterTest, EveryPassStartsAtTheOffsetAndRestartsThePatternPerBuffer) {
    add(pt_pattern, "010203");
    add(pt_pattern, "AA");
    // Buffer 4, offset 3, count 10: each pass writes 4, 4 and 2 bytes starting at 3, six writes in
    // all, and the 16-byte file keeps its first and last three bytes.
    ASSERT_TRUE(write(4, 3, 10, std::string(16, 'x')));
    ASSERT_EQ(recorder.writes.size(), 6u);
    EXPECT_EQ(recorder.writes[0].position, 3);
    // writes[3] is the first write of pass 2, which starts at the offset again.
    EXPECT_EQ(recorder.writes[3].position, 3);
    // Pass 1 wrote 01 02 03 01 | 01 02 03 01 | 01 02; pass 2 covered it with AA.
    const std::string contents = fileContents();
    EXPECT_EQ(contents, "xxx" + std::string(10, '\xAA') + "xxx");
    // The second buffer begins with 01 again rather than continuing with 02, because the pattern
    // restarts per buffer.
    EXPECT_EQ(recorder.writes[1].bytes,
              (std::vector<std::byte>{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{1}}));
    EXPECT_EQ(recorder.writes[2].bytes, (std::vector<std::byte>{std::byte{1}, std::byte{2}}));
}

TEST_F(PassWriterTest, InvertPassIsTheComplementOfThePassBefore) {
    for (TWipePatternType first : {pt_pattern, pt_random}) {
        method.Clear();
        recorder.writes.clear();
        add(first, first == pt_pattern ? "0F5A" : "", 333);
        add(pt_invert);
        // 1500 bytes with a 1000-byte buffer: writes 0 and 1 belong to pass 1, writes 2 and 3 to
        // the inverted pass.
        ASSERT_TRUE(write(1000, 0, 1500));
        ASSERT_EQ(recorder.writes.size(), 4u);
        for (std::size_t chunk : {0u, 1u}) {
            const auto& original = recorder.writes[chunk].bytes;
            const auto& inverted = recorder.writes[chunk + 2].bytes;
            ASSERT_EQ(original.size(), inverted.size());
            for (std::size_t i = 0; i < original.size(); ++i)
                ASSERT_EQ(inverted[i], ~original[i]) << "pass kind " << int(first) << " byte " << i;
        }
    }
}

// Judged before the first pass: a later pass that cannot be written would leave the earlier
// ones written and the data half destroyed.
TEST_F(PassWriterTest, InvertWithoutAUsablePredecessorRaisesBeforeAnyWrite) {
    add(pt_invert);
    add(pt_pattern, "00");
    try {
        // The method has no name, which gives the empty quotes in the message, and passes are
        // counted from 1.
        write(1000, 0, 100);
        ADD_FAILURE() << "no error";
    } catch (const MethodError& error) {
        EXPECT_STREQ(error.what(),
                     "Die Löschmethode \"\" kann nicht verwendet werden: Durchlauf 1: "
                     "Der erste Durchlauf kann keinen vorherigen Durchlauf "
                     "invertieren.");
    }
    EXPECT_TRUE(recorder.writes.empty());
    // Also with nothing to write, the first pass is still checked.
    EXPECT_THROW(write(1000, 0, 0), MethodError);

    method.Clear();
    add(pt_pattern, "11");
    add(pt_invert);
    // A second invert would complement an inverted pass; this is refused at pass 3 before pass 1
    // is written.
    add(pt_invert);
    try {
        write(1000, 0, 100);
        ADD_FAILURE() << "no error";
    } catch (const MethodError& error) {
        EXPECT_STREQ(error.what(),
                     "Die Löschmethode \"\" kann nicht verwendet werden: Durchlauf 3: "
                     "Ein invertierter Durchlauf kann nicht auf einen invertierten "
                     "folgen.");
    }
    EXPECT_TRUE(recorder.writes.empty());
}

// Its caller would delete the data next, as if it had been overwritten.
TEST_F(PassWriterTest, MethodWithoutPassesIsRefused) {
    // With no passes nothing could be overwritten, so the call throws and neither writes nor
    // reports.
    EXPECT_THROW(write(1000, 0, 5000), MethodError);
    EXPECT_TRUE(recorder.writes.empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(PassWriterTest, CancelStopsAfterTheChunkOfTheReport) {
    for (int i = 0; i < 3; ++i)
        add(pt_pattern, "00");
    method.OnProgress = [this](TWipeAlgorithm&, std::int32_t round, std::int32_t passCount,
                               std::int64_t done, std::int64_t total, bool& cancel) {
        reports.push_back({round, passCount, done, total});
        cancel = true;
    };
    // Cancelling still returns true: the first 1000-byte chunk is written and reported, and then
    // the writer stops.
    EXPECT_TRUE(write(1000, 0, 5000));
    EXPECT_EQ(chunkSizes(), (std::vector<std::size_t>{1000}));
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(PassWriterTest, ShortWritesContinueWhereTheyStopped) {
    add(pt_pattern, "00010203040506070809");
    add(pt_pattern, "FF");
    recorder.maxPerWrite = 7;
    // Buffer 25, at most 7 bytes per write, count 60: every write of a buffer comes back short and
    // the writer must send the rest of the same buffer.
    ASSERT_TRUE(write(25, 0, 60));
    // Without short writes pass 1 would leave the buffer image repeated every 25 bytes.
    std::int64_t pass1 = 0;
    std::string expected;
    for (const auto& w : recorder.writes) {
        if (pass1 >= 60)
            break;
        for (std::byte b : w.bytes)
            expected += static_cast<char>(b);
        pass1 += static_cast<std::int64_t>(w.bytes.size());
    }
    ASSERT_EQ(pass1, 60);
    std::string reference;
    for (int k = 0; k < 60; ++k)
        reference += static_cast<char>((k % 25) % 10);
    EXPECT_EQ(expected, reference);
    // Two passes of 60 bytes each.
    EXPECT_EQ(recorder.totalWritten, 120);
    EXPECT_EQ(fileContents(), std::string(60, '\xFF'));
    // The last report counts the whole pass, not just the last short write.
    EXPECT_EQ(reports.back().done, 60);
}

TEST_F(PassWriterTest, FailuresEndTheCallWithTheSystemMessage) {
    add(pt_pattern, "00");
    add(pt_pattern, "FF");
    // Pass 1 writes 2000 bytes; the first write of pass 2 would reach 3000, past 2500, so it
    // fails.
    recorder.failAfterBytes = 2500;
    EXPECT_FALSE(write(1000, 0, 2000));
    EXPECT_EQ(chunkSizes(), (std::vector<std::size_t>{1000, 1000})); // pass 1 stays written
    ASSERT_EQ(recorder.debugLines.size(), 1u);
    // The writer logs the system's text for the error it got, and logs it once.
    EXPECT_EQ(recorder.debugLines[0], systemPlatform().FormatMessage(ERROR_DISK_FULL));
    // Pass 1's zero bytes stay in the file; the failed pass 2 changed nothing.
    EXPECT_EQ(fileContents(), std::string(2000, '\0'));

    // A fresh recorder clears the failure settings and all records between cases.
    recorder = RecordingPlatform();
    recorder.failSeek = true;
    EXPECT_FALSE(write(1000, 0, 2000));
    // With seeks failing, nothing is written at all.
    EXPECT_TRUE(recorder.writes.empty());
    EXPECT_EQ(recorder.debugLines.size(), 1u);

    // A pass that cannot be made durable is not written.
    recorder = RecordingPlatform();
    recorder.failFlush = true;
    EXPECT_FALSE(write(1000, 0, 2000));
    // Pass 1's two writes happened, its flush then failed, and pass 2 never started.
    EXPECT_EQ(chunkSizes(), (std::vector<std::size_t>{1000, 1000}));
    ASSERT_EQ(recorder.debugLines.size(), 1u);
    EXPECT_EQ(recorder.debugLines[0], systemPlatform().FormatMessage(ERROR_IO_DEVICE));

    recorder = RecordingPlatform();
    recorder.writeNothing = true;
    // Success with zero bytes accepted still ends the call as a failure with one logged message.
    EXPECT_FALSE(write(1000, 0, 2000));
    EXPECT_EQ(recorder.debugLines.size(), 1u);
}

// A caller that flushes many ranges at once takes the last pass's flush over; the passes
// before it are still flushed, or the next one could overtake them.
TEST_F(PassWriterTest, LastPassLeftToTheCallerIsNotFlushed) {
    add(pt_pattern, "00");
    add(pt_pattern, "FF");
    Handle handle = open();
    ScopedPlatform guard(recorder);
    PassBuffer kept;
    // 2500 bytes take three writes per pass; the only flush comes after the third write, which
    // ends pass 1, and pass 2 is left for the caller to flush.
    ASSERT_TRUE(WritePasses(method, handle, 1000, 0, 2500, kept, LastPass::LeftToCaller));
    EXPECT_EQ(recorder.flushes, std::vector<std::size_t>{3});
}

TEST_F(PassWriterTest, FillsOnlyTheBytesItWrites) {
    add(pt_random, "", 65536);
    // An 8 MiB buffer for 100 bytes: only the first 100 bytes are filled, not the whole
    // allocation.
    ASSERT_TRUE(write(8 << 20, 0, 100));
    EXPECT_EQ(recorder.touchedBytes, 100u);
    ASSERT_TRUE(write(4096, 0, 100000));
    // For 100000 bytes through a 4096-byte buffer, the highest filled byte stays within four
    // buffer sizes.
    EXPECT_LE(recorder.touchedBytes, 4u * 4096); // a few writes ahead, not the whole range
}

// Writes smaller than the buffer size leave the same bytes: the pattern still restarts every
// buffer size from the offset.
TEST_F(PassWriterTest, LargeBuffersAreWrittenInSmallerWritesWithTheSameBytes) {
    add(pt_pattern, "010203");
    // Five million bytes per buffer and 9 MiB, that is 9437184 bytes, to write, so the second
    // buffer is a short one.
    const std::uint32_t bufferSize = 5'000'000;
    const std::int64_t count = 9 << 20;
    ASSERT_TRUE(write(bufferSize, 0, count));
    ASSERT_GT(recorder.writes.size(), 2u);
    std::int64_t done = 0;
    for (std::size_t i = 0; i < recorder.writes.size(); ++i) {
        // Each write is at most 4 MiB, although the buffer is larger.
        EXPECT_LE(recorder.writes[i].bytes.size(), 4u << 20);
        done += static_cast<std::int64_t>(recorder.writes[i].bytes.size());
        // There is one progress report per write, each carrying the running total.
        EXPECT_EQ(reports.at(i).done, done);
    }
    const std::string contents = fileContents();
    ASSERT_EQ(contents.size(), static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k)
        ASSERT_EQ(contents[static_cast<std::size_t>(k)], char(1 + k % bufferSize % 3)) << k;
}

// Every random pass writes a stream of its own, and the writer keeps what each pass wrote.
TEST_F(PassWriterTest, RandomPassesWriteFreshStreamsThatTheBufferReproduces) {
    add(pt_random, "", 65536);
    add(pt_random, "", 65536);
    add(pt_invert);
    // 10 MiB plus 4096 bytes fit in the one 51200000-byte buffer. The passes arrive one after
    // another and are split apart every count bytes.
    const std::int64_t count = (10 << 20) + 4096;
    PassBuffer kept;
    auto run = [&] {
        recorder.writes.clear();
        Handle handle = open();
        ScopedPlatform guard(recorder);
        EXPECT_TRUE(WritePasses(method, handle, 51'200'000, 0, count, kept));
        std::vector<std::vector<std::byte>> passes(1);
        for (const auto& w : recorder.writes) {
            if (static_cast<std::int64_t>(passes.back().size()) == count)
                passes.emplace_back();
            passes.back().insert(passes.back().end(), w.bytes.begin(), w.bytes.end());
        }
        return passes;
    };
    const auto first = run();
    ASSERT_EQ(first.size(), 3u);
    // One stream is kept per pass, the inverted pass included.
    ASSERT_EQ(kept.Streams().size(), 3u);
    for (std::size_t p = 0; p < 3; ++p) {
        std::vector<std::byte> expected(static_cast<std::size_t>(count));
        // Filling from position 0 reproduces exactly what that pass wrote.
        kept.Streams()[p].Fill(0, expected);
        EXPECT_EQ(first[p], expected) << "pass " << p + 1;
    }
    // The two random passes differ, and the first pass of a second run differs from the first
    // run's.
    EXPECT_NE(first[0], first[1]);
    EXPECT_NE(run()[0], first[0]);
}

// A kept buffer is mapped once and filled again only when the bytes must change.
TEST_F(PassWriterTest, KeptBufferIsReusedAndRefilledWhenThePatternChanges) {
    auto repeat = [](const std::string& unit, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += unit;
        return text;
    };
    class CountingPlatform : public RecordingPlatform {
    public:
        // Counts the buffer allocations made while it is installed.
        int allocations = 0;
        PageBuffer VirtualAlloc(std::size_t size) override {
            ++allocations;
            return RecordingPlatform::VirtualAlloc(size);
        }
    } counting;
    PassBuffer kept;
    TWipeAlgorithm other;
    auto& alternate = other.Add(std::make_unique<TWipePattern>());
    alternate.PatternData = "C3";
    add(pt_pattern, "A1B2");
    add(pt_invert);
    struct Step {
        TWipeAlgorithm* method;
        std::uint32_t buffer;
        std::int64_t count;
        std::string expected; // the file afterwards
    };
    // 0xA1 and 0xB2 complemented are 0x5E and 0x4D, so after the inverted pass the file holds 5E
    // 4D repeated. The third step uses another method whose single pass writes C3, so the bytes
    // change. The last step writes 40 bytes through a 16-byte buffer, where the two-byte pattern
    // lines up at every restart.
    const Step steps[] = {
        {&method, 4096, 6, "\x5E\x4D\x5E\x4D\x5E\x4D"},
        {&method, 4096, 3, "\x5E\x4D\x5E"}, // a shorter fill of the same bytes
        {&other, 4096, 4, "\xC3\xC3\xC3\xC3"},
        {&method, 16, 40, repeat("\x5E\x4D", 20)}, // larger than the buffer
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        Handle handle = open();
        ASSERT_TRUE(handle.valid());
        {
            ScopedPlatform guard(counting);
            ASSERT_TRUE(WritePasses(*step.method, handle, step.buffer, 0, step.count, kept));
        }
        // Closes the handle before the file is read back.
        handle.Close();
        EXPECT_EQ(fileContents(), step.expected) << "step " << i;
    }
    // Four calls, one allocation: the kept buffer served every step.
    EXPECT_EQ(counting.allocations, 1);
}

// Three passes through an unbuffered, write-through handle on ext4; then the raw image.
TEST(PassWriterOnExt4, LeavesOnlyTheLastPassOnTheDisk) {
    TempDir dir;
    test::MountedVolume volume(dir, test::FsKind::Ext4);
    const std::string secret = "PURGIX-SECRET-MARKER-7f3a";
    std::string contents;
    // 25 characters repeated 12000 times give 300000 bytes of marker.
    while (contents.size() < 300000)
        contents += secret;
    const std::string path = volume.file("secret.bin");
    {
        std::ofstream out(path, std::ios::binary);
        out << contents;
    }
    volume.remount(); // the marker is on the disk
    ASSERT_GT(test::CountAscii(volume.image(), secret), 0u);

    TWipeAlgorithm method;
    for (const char* data : {"00", "", ""})
        method.Add(std::make_unique<TWipePattern>()).PatternData = data;
    // Passes are indexed from 0: the first writes 00, the second inverts it, and the third is
    // random with 65536 as its random length.
    method.Passes(1).PatternType = pt_invert;
    method.Passes(2).PatternType = pt_random;
    method.Passes(2).RandomLength = 65536;
    // Rounds up to whole 4096-byte blocks: 300000 bytes become 74 blocks, that is 303104 bytes.
    const std::int64_t count = (static_cast<std::int64_t>(contents.size()) + 4095) / 4096 * 4096;
    PassBuffer kept;
    {
        Handle handle = platform().CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                                              FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING |
                                                  FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(handle.valid()) << platform().FormatMessage(GetLastError());
        ASSERT_TRUE(WritePasses(method, handle, 51'200'000, 0, count, kept));
    }
    std::string expected(static_cast<std::size_t>(count), '\0');
    // The file must end up holding exactly the third, random pass, reproduced from its kept
    // stream.
    kept.Streams()[2].Fill(0, std::as_writable_bytes(std::span(expected)));

    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
    in.close();
    volume.unmount();
    // After unmounting, the image holds no copy of the marker, and the first 64 bytes of the
    // random pass occur exactly once.
    EXPECT_EQ(test::CountAscii(volume.image(), secret), 0u);
    EXPECT_EQ(test::CountAscii(volume.image(), expected.substr(0, 64)), 1u);
}

// A random pass over a whole device: no block of it repeats, every byte value occurs.
TEST(PassWriterOnADevice, RandomPassRepeatsNoBlock) {
    TempDir dir;
    // 64 MiB in 65536-byte blocks means 1024 blocks are compared.
    constexpr std::int64_t size = 64 << 20;
    constexpr std::size_t block = 65536;
    test::DiskImage image(dir, "disk.img", size);
    test::LoopDevice loop(image.path());
    TWipeAlgorithm method;
    auto& pass = method.Add(std::make_unique<TWipePattern>());
    pass.PatternType = pt_random;
    pass.RandomLength = 65536;
    {
        Handle device =
            platform().CreateFile(loop.path(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                                  FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING);
        ASSERT_TRUE(device.valid()) << platform().FormatMessage(GetLastError());
        // One random pass over the whole device through a write-through, unbuffered handle.
        ASSERT_TRUE(WritePasses(method, device, 51'200'000, 0, size));
    }
    // The loop device is detached before the backing image is read.
    loop.detach();
    std::ifstream in(image.path(), std::ios::binary);
    std::set<std::string> blocks;
    std::set<char> values;
    std::string data(block, '\0');
    for (std::int64_t at = 0; at < size; at += block) {
        ASSERT_TRUE(in.read(data.data(), block)) << at;
        // A block equal to any earlier one fails the test.
        EXPECT_TRUE(blocks.insert(data).second) << "block at " << at << " repeats";
        // Stops collecting byte values once all 256 have been seen.
        if (values.size() < 256)
            values.insert(data.begin(), data.end());
    }
    EXPECT_EQ(values.size(), 256u);
}

} // namespace
} // namespace purgix
