#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "checkpoint.h"
#include "share.h"

using namespace rsexp;
using namespace rsexp::checkpoint;

namespace {

constexpr std::int64_t n = 64 * 4 * 13 + 2;  // 13 chunks

std::vector<double> walk(std::int64_t size, unsigned seed)
{
    std::mt19937_64 g(seed);
    std::normal_distribution<double> step;
    std::vector<double> x;
    double v = 0;
    for (std::int64_t i = 0; i < size; ++i) x.push_back(v += step(g));
    return x;
}

// The tree's nodes over the chunks [from, to), as one part() gives them.
std::vector<Sums> nodes_of(const std::vector<double>& series, int from, int to)
{
    std::vector<Sums> nodes;
    EXPECT_EQ(part(series, from, to, 1, nodes, {}), Ending::done);
    return nodes;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Node by node: the same places and the same bits.
void expect_same(const std::map<int, Sums>& got, const std::vector<Sums>& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    auto it = got.begin();
    for (const Sums& w : want) {
        const Sums& g = (it++)->second;
        EXPECT_EQ(g.chunk, w.chunk) << what;
        EXPECT_EQ(g.chunks, w.chunks) << what;
        EXPECT_TRUE(same_bits(g.r, w.r) && same_bits(g.s, w.s)) << what << ", node at " << w.chunk;
    }
}

std::string folder()
{
    char name[] = "/tmp/checkpoint_test.XXXXXX";
    const char* made = mkdtemp(name);
    EXPECT_NE(made, nullptr);
    return made ? made : "/tmp";
}

std::vector<char> bytes_of(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void put(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> files_in(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (const dirent* e = d ? readdir(d) : nullptr)  // NOLINT(concurrency-mt-unsafe)
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    if (d) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// The file's checksum made right again after a change, as a file written by
// another version (or altered with care) would have it.
void seal(std::vector<char>& bytes)
{
    std::uint64_t h = 14695981039346656037ULL;
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
        h ^= static_cast<unsigned char>(bytes[i]);
        h *= 1099511628211ULL;
    }
    std::memcpy(bytes.data() + bytes.size() - 8, &h, 8);
}

void set_word(std::vector<char>& bytes, std::size_t at, std::uint64_t value)
{ std::memcpy(bytes.data() + at, &value, 8); }

}  // namespace

// Whatever order finished runs come in, and however they were cut, the
// store holds the nodes one part() over every chunk gives, bit for bit: the
// tree's siblings added in the tree's way.
TEST(Checkpoint, StoreHoldsTheTreesNodes)
{
    const std::vector<double> series = walk(n, 1);
    const int all = chunk_count(n);
    ASSERT_EQ(all, 13);
    const std::vector<Sums> whole = nodes_of(series, 0, all);
    struct Case {
        const char* what;
        Runs runs;
    };
    Runs single;
    for (int c = 0; c < all; ++c) single.emplace_back(c, c + 1);
    Runs reversed(single.rbegin(), single.rend());
    Runs shuffled = single;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    const std::vector<Case> cases = {
        {"one run", {{0, all}}},
        {"chunk by chunk", single},
        {"right to left", reversed},
        {"shuffled", shuffled},
        {"uneven runs, out of order", {{5, 11}, {0, 3}, {11, 13}, {3, 5}}},
        {"odd cuts", {{1, 2}, {2, 9}, {9, 10}, {0, 1}, {10, 13}}},
    };
    for (const Case& c : cases) {
        Store store(n);
        for (const auto& [from, to] : c.runs)
            for (Sums& node : nodes_of(series, from, to)) store.add(std::move(node));
        EXPECT_EQ(store.held(), all) << c.what;
        EXPECT_TRUE(store.left().empty()) << c.what;
        expect_same(store.nodes(), whole, c.what);
    }
}

// Saved and loaded, a store with holes is the same nodes, and says which
// chunks are left; a file that is not there is a fresh start.
TEST(Checkpoint, SavedAndLoaded)
{
    const std::vector<double> series = walk(n, 2);
    const std::uint64_t sum = digest(series);
    const std::string dir = folder(), path = dir + "/c.bin";
    Store store(n);
    std::vector<Sums> want;
    for (const auto& [from, to] : Runs{{0, 4}, {7, 8}, {9, 13}}) {
        for (Sums& node : nodes_of(series, from, to)) {
            want.push_back(node);
            store.add(std::move(node));
        }
    }
    std::string why;
    ASSERT_TRUE(save(path, sum, store, why)) << why;
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"c.bin"});
    Store back(n);
    ASSERT_EQ(load(path, sum, back, why), Loaded::ok) << why;
    expect_same(back.nodes(), want, "loaded");
    EXPECT_EQ(back.left(), (Runs{{4, 7}, {8, 9}}));
    EXPECT_EQ(back.held(), 9);

    Store none(n);
    EXPECT_EQ(load(dir + "/missing.bin", sum, none, why), Loaded::fresh);
    EXPECT_EQ(none.left(), (Runs{{0, 13}}));
    // One value changed is another series.
    std::vector<double> other = series;
    other[100] = std::nextafter(other[100], 1e300);
    EXPECT_NE(digest(other), sum);
}

// Anything but a whole checkpoint of this work in this format is refused,
// with one line that says why.
TEST(Checkpoint, Refusals)
{
    const std::vector<double> series = walk(n, 3);
    const std::uint64_t sum = digest(series);
    const std::string dir = folder(), path = dir + "/c.bin";
    Store store(n);
    for (Sums& node : nodes_of(series, 0, 6)) store.add(std::move(node));
    std::string why;
    ASSERT_TRUE(save(path, sum, store, why)) << why;
    const std::vector<char> good = bytes_of(path);
    const std::size_t size = good.size();
    ASSERT_GT(size, 200u);
    // Another length of series, saved the same way.
    const std::int64_t m = n + 64 * 4;
    const std::vector<double> longer = walk(m, 3);
    Store other(m);
    for (Sums& node : nodes_of(longer, 0, 2)) other.add(std::move(node));
    ASSERT_TRUE(save(dir + "/longer.bin", sum, other, why)) << why;
    const std::vector<char> of_longer = bytes_of(dir + "/longer.bin");

    const auto cut = [&](std::size_t keep) { return std::vector<char>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep)); };
    const auto flipped = [&](std::size_t at) {
        std::vector<char> b = good;
        b[at] = static_cast<char>(b[at] ^ 0x10);
        return b;
    };
    const auto resealed = [&](std::size_t at, std::uint64_t value) {
        std::vector<char> b = good;
        set_word(b, at, value);
        seal(b);
        return b;
    };
    const std::size_t nodes_at = 8 + 7 * 8;  // the first node's place
    struct Case {
        const char* what;
        std::vector<char> bytes;
        std::uint64_t sum;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"empty", {}, sum, "not a checkpoint file"},
        {"text", {'1', ' ', '2', '\n'}, sum, "not a checkpoint file"},
        {"magic only", cut(8), sum, "damaged"},
        {"header only", cut(nodes_at), sum, "damaged"},
        {"cut in a node", cut(size / 2), sum, "damaged"},
        {"last byte gone", cut(size - 1), sum, "damaged"},
        {"checksum gone", cut(size - 8), sum, "damaged"},
        {"a sum altered", flipped(size / 2), sum, "damaged"},
        {"N altered", flipped(16), sum, "damaged"},
        {"checksum altered", flipped(size - 3), sum, "damaged"},
        {"a byte added", [&] { auto b = good; b.push_back(0); return b; }(), sum, "damaged"},
        {"other version", resealed(8, version + 1), sum, "another format"},
        {"other values", good, sum ^ 1, "of another series"},
        {"other length", of_longer, sum, "of another series"},
        {"other chunking", resealed(24, 8), sum, "of another series"},
        {"node not aligned", resealed(nodes_at, 1), sum, "damaged"},
        {"node past the end", resealed(nodes_at + 8, 16), sum, "damaged"},
        {"node of a wrong length", resealed(nodes_at + 16, 7), sum, "damaged"},
        {"more nodes than there are", resealed(8 + 6 * 8, 9), sum, "damaged"},
    };
    for (const Case& c : cases) {
        put(path, c.bytes);
        Store got(n);
        why.clear();
        EXPECT_EQ(load(path, c.sum, got, why), Loaded::refused) << c.what;
        EXPECT_EQ(why.rfind("Checkpoint " + path + ": ", 0), 0u) << c.what << ": " << why;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.what << ": " << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << c.what;
    }
    // A file that cannot be read is refused, not taken for a missing one.
    Store got(n);
    EXPECT_EQ(load(dir, sum, got, why), Loaded::refused) << why;
}

// A save that fails (a file size limit here, as a full disk would) leaves
// the previous checkpoint as it was and nothing beside it.
TEST(Checkpoint, FailedSaveKeepsThePrevious)
{
    const std::vector<double> series = walk(n, 4);
    const std::uint64_t sum = digest(series);
    const std::string dir = folder(), path = dir + "/c.bin";
    Store store(n);
    for (Sums& node : nodes_of(series, 0, 2)) store.add(std::move(node));
    std::string why;
    ASSERT_TRUE(save(path, sum, store, why)) << why;
    const std::vector<char> before = bytes_of(path);
    for (Sums& node : nodes_of(series, 2, 13)) store.add(std::move(node));

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = before.size() + 100;  // room for less than the whole new file
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = save(path, sum, store, why);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(saved);
    EXPECT_EQ(why.rfind("Checkpoint " + path + " not saved: ", 0), 0u) << why;
    EXPECT_EQ(bytes_of(path), before);
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"c.bin"});

    EXPECT_FALSE(save(dir + "/no/such/folder/c.bin", sum, store, why));
    EXPECT_NE(why.find("not saved"), std::string::npos) << why;
}
