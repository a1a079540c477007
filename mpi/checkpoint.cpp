/*
 * Keeps the finished nodes of a summation tree on disk, so that a later run can go on from them.
 * Nodes go into a store, which joins siblings as they meet; saving writes what the store then
 * holds, and loading checks a file and feeds its nodes back through the same joining, after which
 * the store can name the chunk ranges still missing. A file is the magic, a header of 64-bit
 * words, the nodes, and a hash of all bytes before it, with numbers in the machine's own byte
 * order. Saving and loading share this layout and have to change together.
 */
#include "fp_contract.h"

#include "checkpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace rsexp::checkpoint {

namespace {

constexpr char magic[8] = {'r', 's', 'e', 'x', 'p', 'c', 'k', 'p'};
// header() has to return exactly this many words; load() takes the last one as the node count.
constexpr std::size_t words = 7;  // after the magic: version .. nodes
constexpr std::uint64_t fnv_start = 14695981039346656037ULL;
constexpr std::uint64_t fnv_prime = 1099511628211ULL;

// FNV-1a, one byte at a time. Passing the last result back in as h continues the hash, so save()
// can hash piece by piece and load() gets the same value from one call over the whole file.
std::uint64_t fnv(std::uint64_t h, const unsigned char* p, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= fnv_prime;
    }
    return h;
}

std::uint64_t bits(double x)
{
    std::uint64_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// What identifies the work, as the header holds it.
std::vector<std::uint64_t> header(std::int64_t n, std::uint64_t sum, std::uint64_t count)
{
    const int m = static_cast<int>(n);
    return {version,
            static_cast<std::uint64_t>(n),
            static_cast<std::uint64_t>(chunk_blocks(m)),
            static_cast<std::uint64_t>(block_starts),
            static_cast<std::uint64_t>(chunk_count(n)),
            sum,
            count};
}

// Being adjacent and equally wide is not enough: the left node must start at a multiple of the
// doubled width. Width 2 at chunks 4 and 6 is a pair (4 % 4 == 0), but at 2 and 4 it is not, since
// 2 % 4 != 0. This keeps the tree's shape, and so its rounding, independent of the order in which
// nodes arrive.
bool siblings(const Sums& left, const Sums& right)
{
    return left.chunks == right.chunks && left.chunk + left.chunks == right.chunk &&
           left.chunk % (2 * left.chunks) == 0;
}

// The node above two siblings: the right one's sums added into the left's,
// as Tree::add adds them.
Sums join(Sums&& left, const Sums& right)
{
    // Index is the window length, and sums start at length 3. The left node starts earlier in the
    // series and so reaches longer lengths; its entries past the right one's end stay as they are.
    for (std::size_t i = 3; i < right.r.size(); ++i) {
        left.r[i] += right.r[i];
        left.s[i] += right.s[i];
    }
    left.chunks *= 2;
    return std::move(left);
}

std::string error_text(int code) { return std::strerror(code); }  // NOLINT(concurrency-mt-unsafe): one thread

// Writes everything or fails; a full disk or a file size limit shows here.
bool write_all(int fd, const void* data, std::size_t size, std::uint64_t& h)
{
    const auto* p = static_cast<const unsigned char*>(data);
    // Hashed once, before the loop, so that partial writes and retries don't count bytes twice.
    h = fnv(h, p, size);
    while (size > 0) {
        const ssize_t put = ::write(fd, p, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

std::uint64_t digest(std::span<const double> series)
{
    std::uint64_t h = fnv_start;
    for (const double x : series) {
        std::uint64_t b = bits(x);
        unsigned char bytes[8];
        // Low byte first by shifting, so the digest doesn't depend on the machine's byte order.
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(b & 0xff);
            b >>= 8;
        }
        h = fnv(h, bytes, sizeof bytes);
    }
    return h;
}

// Entries in each of a node's two arrays: the values from its first start to the series' end, plus
// one so that a length is its own index. 400 remaining values give 401 entries, 0 to 400.
std::size_t node_size(std::int64_t n, int chunk)
{
    const int m = static_cast<int>(n);
    return static_cast<std::size_t>(n - std::int64_t{chunk_first_block(m, chunk)} * block_starts) + 1;
}

Store::Store(std::int64_t n) : n_(n) {}

// Climbs the tree as long as the sibling is held. With 0..1 joined and chunk 3 alone, adding chunk
// 2 joins 3 to make 2..3, then joins that to 0..1 to make 0..3, stored under key 0. A chunk may be
// added only once: held_ counts it on arrival, and emplace doesn't replace an entry.
void Store::add(Sums&& node)
{
    held_ += node.chunks;
    for (;;) {
        const bool is_left = node.chunk % (2 * node.chunks) == 0;
        const int other = is_left ? node.chunk + node.chunks : node.chunk - node.chunks;
        const auto it = nodes_.find(other);
        if (it == nodes_.end() || it->second.chunks != node.chunks) break;
        if (is_left) {
            if (!siblings(node, it->second)) break;
            node = join(std::move(node), it->second);
        } else {
            if (!siblings(it->second, node)) break;
            node = join(std::move(it->second), node);
        }
        nodes_.erase(it);
    }
    const int at = node.chunk;
    nodes_.emplace(at, std::move(node));
}

// Gaps between the held nodes as half-open ranges, relying on nodes_ iterating in ascending chunk
// order. With 8 chunks, and nodes at 0 (width 2) and 4 (width 1), the result is (2, 4) and (5, 8).
Runs Store::left() const
{
    Runs runs;
    int next = 0;
    for (const auto& [chunk, node] : nodes_) {
        if (chunk > next) runs.emplace_back(next, chunk);
        next = chunk + node.chunks;
    }
    if (next < chunk_count(n_)) runs.emplace_back(next, chunk_count(n_));
    return runs;
}

// A file that doesn't exist is a fresh start, not an error. After a refusal the store may already
// hold some of the file's nodes, so the caller should use it only on ok or fresh.
Loaded load(const std::string& path, std::uint64_t sum, Store& store, std::string& why)
{
    const std::string name = "Checkpoint " + path + ": ";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return Loaded::fresh;
        why = name + "cannot be read (" + error_text(errno) + ").";
        return Loaded::refused;
    }
    std::vector<unsigned char> data;
    bool read_ok = true;
    int code = 0;
    unsigned char piece[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            read_ok = false;
            // Kept now, because close() may overwrite errno before the message is built.
            code = errno;
            break;
        }
        if (got == 0) break;
        data.insert(data.end(), piece, piece + got);
    }
    ::close(fd);
    if (!read_ok) {
        why = name + "cannot be read (" + error_text(code) + ").";
        return Loaded::refused;
    }

    // Read in order: what the file is, its format, whether it is whole, and
    // only then what it says.
    const auto word = [&](std::size_t at) {
        std::uint64_t w = 0;
        std::memcpy(&w, data.data() + at, sizeof w);
        return w;
    };
    if (data.size() < sizeof magic || std::memcmp(data.data(), magic, sizeof magic) != 0) {
        why = name + "not a checkpoint file.";
        return Loaded::refused;
    }
    const std::size_t head = sizeof magic + words * 8;
    // Comes before the checksum, so that a file in another layout is reported by its version and
    // not as damaged. A file too short to hold a version falls through to the size check below.
    if (data.size() >= sizeof magic + 8 && word(sizeof magic) != version) {
        why = name + "written in another format (version " + std::to_string(word(sizeof magic)) +
              ", this program reads version " + std::to_string(version) + ").";
        return Loaded::refused;
    }
    const std::string damaged = name + "damaged (truncated or altered).";
    // The size test must come first: it keeps the subtraction and the read of the last word inside
    // the data.
    if (data.size() < head + 8 ||
        fnv(fnv_start, data.data(), data.size() - 8) != word(data.size() - 8)) {
        why = damaged;
        return Loaded::refused;
    }
    const std::int64_t n = store.n();
    const std::vector<std::uint64_t> want = header(n, sum, 0);
    // Skips word 0, the version checked above, and the last word, the node count, for which want
    // holds only a placeholder.
    for (std::size_t k = 1; k + 1 < words; ++k) {
        if (word(sizeof magic + 8 * k) != want[k]) {
            why = name + "of another series (not these " + std::to_string(n) + " values).";
            return Loaded::refused;
        }
    }
    const std::uint64_t count = word(sizeof magic + 8 * (words - 1));
    const int chunks = chunk_count(n);
    std::size_t at = head;
    const std::size_t end = data.size() - 8;
    int next = 0;  // nodes come in order, none overlapping
    for (std::uint64_t k = 0; k < count; ++k) {
        if (end - at < 24) {
            why = damaged;
            return Loaded::refused;
        }
        const std::uint64_t chunk = word(at), width = word(at + 8), size = word(at + 16);
        at += 24;
        const bool power = width > 0 && (width & (width - 1)) == 0;
        // Accepts only nodes the tree can have: a power-of-two width, a start that is a multiple
        // of it (chunk 6 with width 4 is refused), and the exact array size for that start. Each
        // length takes 16 bytes, 8 in r and 8 in s; dividing the remaining bytes avoids the
        // overflow that size * 16 could have, and the test precedes the resize, so a bad size
        // never allocates.
        if (!power || chunk % width != 0 || chunk < static_cast<std::uint64_t>(next) ||
            chunk + width > static_cast<std::uint64_t>(chunks) ||
            size != node_size(n, static_cast<int>(chunk)) || (end - at) / 16 < size) {
            why = damaged;
            return Loaded::refused;
        }
        Sums node;
        node.chunk = static_cast<int>(chunk);
        node.chunks = static_cast<int>(width);
        node.r.resize(size);
        node.s.resize(size);
        std::memcpy(node.r.data(), data.data() + at, size * 8);
        at += size * 8;
        std::memcpy(node.s.data(), data.data() + at, size * 8);
        at += size * 8;
        next = node.chunk + node.chunks;
        store.add(std::move(node));
    }
    if (at != end) {
        why = damaged;
        return Loaded::refused;
    }
    return Loaded::ok;
}

bool save(const std::string& path, std::uint64_t sum, const Store& store, std::string& why)
{
    const std::string name = "Checkpoint " + path + " not saved: ";
    // In the same folder as the target, since rename() can't cross file systems.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        why = name + error_text(errno) + ".";
        return false;
    }
    std::uint64_t h = fnv_start;
    int code = 0;  // the first failure's
    const auto note = [&](bool done) {
        // Zero means no failure so far, so a failure that left errno at 0 is recorded as EIO.
        if (!done && code == 0) code = errno != 0 ? errno : EIO;
        return done;
    };
    bool ok = note(write_all(fd, magic, sizeof magic, h));
    const std::vector<std::uint64_t> head = header(store.n(), sum, store.nodes().size());
    ok = ok && note(write_all(fd, head.data(), head.size() * 8, h));
    for (const auto& [chunk, node] : store.nodes()) {
        if (!ok) break;
        const std::uint64_t place[3] = {static_cast<std::uint64_t>(node.chunk),
                                        static_cast<std::uint64_t>(node.chunks), node.r.size()};
        ok = note(write_all(fd, place, sizeof place, h) && write_all(fd, node.r.data(), node.r.size() * 8, h) &&
                  write_all(fd, node.s.data(), node.s.size() * 8, h));
    }
    std::uint64_t unused = 0;
    // Copied before the last write: the hash can't cover itself, so that write updates a throwaway
    // value.
    const std::uint64_t total = h;
    ok = ok && note(write_all(fd, &total, sizeof total, unused));
    // On the disk before it takes the checkpoint's name, so that a crash
    // leaves the old file or the whole new one.
    ok = ok && note(::fsync(fd) == 0);
    // close() stands on the left so that it runs even after an earlier failure; its own error can
    // also mean lost data.
    ok = note(::close(fd) == 0) && ok;
    ok = ok && note(::rename(temporary.c_str(), path.c_str()) == 0);
    if (!ok) {
        why = name + error_text(code) + ".";
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself on the disk.
    const std::size_t slash = path.rfind('/');
    // "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failure here doesn't fail the save, as the new file already has its name.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace rsexp::checkpoint
