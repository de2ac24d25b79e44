/*
 * Packs a byte string into run-length groups and unpacks it. A group is either a count of 1 to 255
 * and the byte to repeat, or a zero, a count and that many literal bytes, so its first byte tells
 * the two apart. DScomp keeps one pending group while scanning and hands finished ones to
 * GroupWriter, which refuses what does not fit; DSdecomp expands groups in order, and DSlen only
 * adds up their counts. The length argument of DScomp and DSdecomp carries the capacity in and the
 * result out.
 */
#include <odbasics/dscomp.h>

#include <cstring>

namespace {

// Writes groups into the target while keeping the compressed form below the capacity.
class GroupWriter {
public:
    GroupWriter(unsigned char* target, int capacity) : out(target), cap(capacity) {}

    bool Run(int n, unsigned char b) {
        // A full-length group needs room for the largest group behind it.
        if (!Room(n == 255 ? 257 : 2)) return false;
        out[len++] = static_cast<unsigned char>(n);
        out[len++] = b;
        return true;
    }

    bool Literal(const unsigned char* bytes, int n) {
        if (!Room(n == 255 ? 257 : n + 2)) return false;
        out[len++] = 0;
        out[len++] = static_cast<unsigned char>(n);
        std::memcpy(out + len, bytes, static_cast<std::size_t>(n));
        len += n;
        return true;
    }

    int Length() const { return len; }

private:
    bool Room(int need) const { return static_cast<long long>(len) + need <= cap; }

    unsigned char* out;
    int cap;
    int len = 0;
};

}  // namespace

int DScomp(const unsigned char* source, int sourceLength, unsigned char* target,
           int* targetLength) {
    if (targetLength == nullptr || sourceLength < 0 || *targetLength <= 0) return DS_ERR_FAILED;
    if (sourceLength > 0 && (source == nullptr || target == nullptr)) return DS_ERR_FAILED;
    if (sourceLength == 0) {
        *targetLength = 0;
        return 0;
    }

    GroupWriter w(target, *targetLength);
    int start = 0;               // first byte of the pending group
    unsigned char c = source[0]; // byte that ends the pending group
    int r = 1;                   // length of the run of c at its end

    for (int i = 1; i < sourceLength; ++i) {
        // The result must stay below the capacity, so a caller passing the source length as
        // capacity gets a failure instead of a result that saves nothing.
        if (w.Length() >= *targetLength) return DS_ERR_FAILED;
        const unsigned char b = source[i];
        const int pending = i - start + 1;  // the pending group with b joined
        if (b == c) {
            ++r;
            // A run of 3 earns its own group: "abccc" becomes 0 2 a b, then 3 c. A run of 2 stays
            // in the literal unless the pending bytes reach 256, one more than a count can hold.
            if (pending > r && (r > 2 || pending == 256)) {
                // Bytes before the run go out as a literal group; the run stays pending.
                if (!w.Literal(source + start, pending - r)) return DS_ERR_FAILED;
                start = i - r + 1;
            } else if (pending == r && r == 256) {
                // Of 256 equal bytes, 255 go out and the newest starts the next group.
                if (!w.Run(255, c)) return DS_ERR_FAILED;
                start = i;
                r = 1;
            }
        } else if (r < 3) {
            c = b;
            r = 1;
            if (pending == 256) {
                if (!w.Literal(source + start, 255)) return DS_ERR_FAILED;
                start = i;
            }
        } else {
            // The pending group is the run alone.
            if (!w.Run(r, c)) return DS_ERR_FAILED;
            start = i;
            c = b;
            r = 1;
        }
    }

    const int pending = sourceLength - start;
    // A tail that is one run, even a single byte, goes out as a run: 2 bytes, where a literal
    // would take at least 3.
    const bool ok = (pending == r) ? w.Run(r, c) : w.Literal(source + start, pending);
    if (!ok || w.Length() >= *targetLength) return DS_ERR_FAILED;
    *targetLength = w.Length();
    return 0;
}

int DSdecomp(const unsigned char* source, int sourceLength, unsigned char* target,
             int* targetLength) {
    if (targetLength == nullptr) return DS_ERR_FAILED;
    const int cap = *targetLength;
    *targetLength = 0;
    if (sourceLength <= 0) return 0;
    if (source == nullptr || (cap > 0 && target == nullptr)) return DS_ERR_FAILED;

    int in = 0;
    int out = 0;
    while (in < sourceLength && out < cap) {
        const int n = source[in];
        if (in + 1 >= sourceLength) {
            *targetLength = out;
            return DS_ERR_FAILED;
        }
        if (n != 0) {
            // Groups are not split: one that does not fit whole is left out, and *targetLength
            // reports what was expanded before it.
            if (n > cap - out) {
                *targetLength = out;
                return DS_WARN_NOFIT;
            }
            std::memset(target + out, source[in + 1], static_cast<std::size_t>(n));
            out += n;
            in += 2;
        } else {
            const int m = source[in + 1];
            // DScomp writes no empty literal, and a count beyond the remaining source would make
            // the copy read past its end.
            if (m == 0 || m > sourceLength - in - 2) {
                *targetLength = out;
                return DS_ERR_FAILED;
            }
            if (m > cap - out) {
                *targetLength = out;
                return DS_WARN_NOFIT;
            }
            std::memcpy(target + out, source + in + 2, static_cast<std::size_t>(m));
            out += m;
            in += m + 2;
        }
    }
    *targetLength = out;
    // Groups left over once the capacity is full: the record did not fit.
    if (in < sourceLength || out == 0) return DS_WARN_NOFIT;
    return 0;
}

int DSlen(const unsigned char* source, int sourceLength) {
    if (source == nullptr || sourceLength <= 0) return 0;
    long long total = 0;
    int in = 0;
    while (in < sourceLength) {
        if (in + 1 >= sourceLength) return DS_ERR_FAILED;
        const int n = source[in];
        if (n != 0) {
            total += n;
            in += 2;
        } else {
            const int m = source[in + 1];
            if (m == 0 || m > sourceLength - in - 2) return DS_ERR_FAILED;
            total += m;
            in += m + 2;
        }
    }
    // A 2-byte run can stand for 255 bytes, so the sum may exceed an int although the source
    // length does not.
    return total > 0x7FFFFFFF ? DS_ERR_FAILED : static_cast<int>(total);
}
