/*
 * Decodes the Shrink method: LZW codes of 9 to 13 bits, read through TDecoderIO and written out
 * through a 32 KB buffer. Code 256 is a control code: followed by 1 it widens the codes by one
 * bit, and followed by 2 it frees every code that no other code extends. The parent table marks a
 * free code with -1 and a literal with 0. Each new code joins the previous code to the first byte
 * of the current string and takes the lowest free slot. Decoding ends when the bits run out, and
 * the buffer is flushed then.
 */
#include "archive/zadshrink.h"

#include "archive/zadconsts.h"

#include <algorithm>

namespace {

// Thirteen-bit codes reach at most 8191, so every code read indexes these tables in range.
constexpr int kCodes = 8192;
constexpr int kFirstFree = 257;
constexpr int kControl = 256;
constexpr int kMaxCodeSize = 13;
constexpr size_t kOutputSize = 32768;

class Unshrinker {
public:
    Unshrinker(TStream32* in, TStream32*& out, const TInflateRec& rec, const TInflateProc& proc, TShrinkBuffers& b)
        : m_io(in, out, rec, proc, b.input), m_b(b)
    {
        // Every code above 255 starts free; 256 also stays -1, but a control code is never walked.
        m_b.parent.assign(kCodes, -1);
        m_b.value.resize(kCodes);
        for (int c = 0; c < 256; ++c) {
            m_b.parent[static_cast<size_t>(c)] = 0;  // a literal: never walked
            m_b.value[static_cast<size_t>(c)] = static_cast<std::uint8_t>(c);
        }
        m_b.stack.resize(kCodes);
        m_b.output.resize(kOutputSize);
    }

    TInflateResult Run(int& fault);

private:
    // Frees every code above 256 that no code extends; the free codes are
    // then handed out again from the lowest.
    void PartialClear()
    {
        // Example: with 257 = "A"+"B" and 258 = 257+"C", 257 is kept as 258's parent, while 258, a
        // leaf, is freed.
        std::vector<bool> extended(kCodes, false);
        for (int c = kFirstFree; c < kCodes; ++c)
            if (m_b.parent[static_cast<size_t>(c)] >= kFirstFree)
                extended[static_cast<size_t>(m_b.parent[static_cast<size_t>(c)])] = true;
        for (int c = kFirstFree; c < kCodes; ++c)
            if (!extended[static_cast<size_t>(c)])
                m_b.parent[static_cast<size_t>(c)] = -1;
        // Fresh codes are sought again from 257; Run steps over the slots still in use.
        m_nextFree = kFirstFree;
    }

    // One byte out. The buffer may stand full (a string copied in whole can
    // end at its last byte): it is written out before the byte goes in.
    bool Put(std::uint8_t b)
    {
        if (m_used == kOutputSize && !Flush())
            return false;
        m_b.output[m_used++] = b;
        return true;
    }
    bool Flush()
    {
        const bool ok = m_io.output.Write(m_b.output.data(), static_cast<std::uint32_t>(m_used));
        m_used = 0;
        return ok;
    }

    TDecoderIO m_io;
    TShrinkBuffers& m_b;
    size_t m_used = 0;
    int m_nextFree = kFirstFree;
};

TInflateResult Unshrinker::Run(int& fault)
{
    auto bad = [&fault](int id) {
        fault = id;
        return TInflateResult::InvalidData;
    };
    int codeSize = 9;
    const int first = static_cast<int>(m_io.bits.GetBits(codeSize));
    if (m_io.bits.Overrun())
        return m_io.rec.UnpackedSize == 0 ? TInflateResult::Ok : bad(E_BADBLOCK);
    // The first code has no previous string to build on, so only a literal can stand there.
    if (first > 255)
        return bad(E_BADBLOCK);
    if (!Put(static_cast<std::uint8_t>(first)))
        return TInflateResult::WriteFailed;
    int last = first;
    std::uint8_t lastChar = static_cast<std::uint8_t>(first);
    std::int16_t* parent = m_b.parent.data();
    std::uint8_t* value = m_b.value.data();
    std::uint8_t* stack = m_b.stack.data();
    for (;;) {
        if (m_io.output.Cancelled())
            return TInflateResult::Cancelled;
        const int code = static_cast<int>(m_io.bits.GetBits(codeSize));
        if (m_io.bits.Overrun())
            break;
        if (code == kControl) {
            const int op = static_cast<int>(m_io.bits.GetBits(codeSize));
            if (m_io.bits.Overrun())
                break;
            // A widen request at 13 bits is refused like an unknown control code.
            if (op == 1 && codeSize < kMaxCodeSize)
                ++codeSize;
            else if (op == 2)
                PartialClear();
            else
                return bad(E_BADBLOCK);
            continue;
        }
        // The string of the code, last character first.
        int sp = 0;
        int cur = code;
        // A code not yet defined is the one being built now: the previous string plus its own
        // first byte. Example: after 257 = "AB", reading 259 while it is free gives "AB" + "A" =
        // "ABA".
        if (code > kControl && parent[code] < 0) {
            stack[sp++] = lastChar;
            cur = last;
        }
        // The walk ends at a literal; reaching a freed code midway means the data used a cleared
        // string.
        while (cur > 255) {
            if (parent[cur] < 0)
                return bad(E_BADBLOCK);  // a string through a freed code
            // A string deeper than the stack can hold is refused, and the bytes decoded so far are
            // written out first.
            if (sp >= kCodes - 1) {
                Flush();
                return bad(E_STACKOVERFLOW);
            }
            stack[sp++] = value[cur];
            cur = parent[cur];
        }
        const auto firstChar = static_cast<std::uint8_t>(cur);
        // In the common case the whole string is copied straight into the buffer; near the
        // buffer's end the bytes go one at a time through Put, which flushes.
        if (m_used + static_cast<size_t>(sp) + 1 <= kOutputSize) {
            std::uint8_t* o = &m_b.output[m_used];
            *o++ = firstChar;
            for (int i = sp - 1; i >= 0; --i)
                *o++ = stack[i];
            m_used += static_cast<size_t>(sp) + 1;
        } else {
            bool ok = Put(firstChar);
            for (int i = sp - 1; i >= 0 && ok; --i)
                ok = Put(stack[i]);
            if (!ok)
                return TInflateResult::WriteFailed;
        }
        // The code before this one, plus this string's first character.
        while (m_nextFree < kCodes && parent[m_nextFree] >= 0)
            ++m_nextFree;
        // The new code takes the lowest free slot at or above m_nextFree; once all 8192 are in
        // use, no code is added until a partial clear. Example: "A" then "B" makes 257 = 65 + 'B',
        // that is "AB".
        if (m_nextFree < kCodes) {
            parent[m_nextFree] = static_cast<std::int16_t>(last);
            value[m_nextFree] = firstChar;
            ++m_nextFree;
        }
        last = code;
        // Holds the first byte of the string just written, which a following undefined code
        // appends.
        lastChar = firstChar;
    }
    // Running out of bits is the regular end: the data carry no end code.
    return Flush() ? TInflateResult::Ok : TInflateResult::WriteFailed;
}

}  // namespace

TInflateResult Unshrink(TStream32* inStream, TStream32*& outStream, const TInflateRec& rec, const TInflateProc& proc,
                        TShrinkBuffers& buffers, int& fault)
{
    // fault is reset first and set only on invalid data; the decoder's constructor reinitializes
    // the buffers, so one set of buffers can serve entry after entry.
    fault = 0;
    Unshrinker u(inStream, outStream, rec, proc, buffers);
    return u.Run(fault);
}
