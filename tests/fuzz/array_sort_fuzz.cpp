// SPDX-License-Identifier: MIT
// Fuzzes the array buffer and the sorts. The first bit of the input picks
// one of them.
//
// The array buffer runs the operations the input names (indices negative,
// huge and near count included) against a std::vector model; its block has
// guard bytes on both sides, and every call is checked to touch exactly the
// bytes it documents: a refused one nothing, a successful one the stored
// items and, for a removal, the freed slot.
//
// The sorts run on a small array decoded from the input: records of 1..32
// bytes, a little-endian key first, then a payload that tells records apart.
// Lib_insertSort must equal std::stable_sort byte for byte; the others must
// order the keys and keep the same records. A second mode answers the
// comparisons from the input instead, with no consistent order at all: every
// sort must then still only permute the records.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "basesvc.h"

namespace
{

constexpr size_t kGuardBytes = 16;
constexpr unsigned char kGuard = 0xC3;

void require(bool condition)
{
    if (!condition)
        abort();
}

using Bytes = std::vector<unsigned char>;

bool is_guard(unsigned char byte)
{
    return byte == kGuard;
}

// ---------------------------------------------------------------- buffer

int take_index(FuzzedDataProvider &input, int count)
{
    switch (input.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        return -1;
    case 1:
        return INT_MIN;
    case 2:
        return INT_MAX;
    case 3:
        return input.ConsumeIntegral<int>();
    default:
        return input.ConsumeIntegralInRange<int>(0, count + 1);
    }
}

class BufferRun
{
public:
    explicit BufferRun(FuzzedDataProvider &input) : input_(input)
    {
        const int item_size = input.ConsumeIntegralInRange<int>(1, 16);
        const int capacity_bytes = input.ConsumeIntegralInRange<int>(0, 160);
        block_.assign(kGuardBytes + capacity_bytes + kGuardBytes, kGuard);
        buf_ = array_buf_t{capacity_bytes, item_size, 0, block_.data() + kGuardBytes};
        capacity_items_ = static_cast<size_t>(capacity_bytes / item_size);
    }

    void step()
    {
        const Bytes before = block_;
        switch (input_.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            return get(before);
        case 1:
            return put(before);
        case 2:
            return insert(before);
        case 3:
            return push(before);
        case 4:
            return remove(before);
        case 5:
            require(array_buf_clear(&buf_) == 0);
            model_.clear();
            return check(before, 0);
        case 6:
            return refuse_unsound(before);
        default:
            return refuse_null(before);
        }
    }

private:
    int item_size() const
    {
        return buf_.item_size;
    }

    Bytes take_item()
    {
        Bytes item = input_.ConsumeBytes<unsigned char>(static_cast<size_t>(item_size()));
        item.resize(static_cast<size_t>(item_size()), 0);
        return item;
    }

    bool holds(int index) const
    {
        return index >= 0 && static_cast<size_t>(index) < model_.size();
    }

    bool has_room() const
    {
        return model_.size() < capacity_items_;
    }

    // Destination of a read, with guard bytes after the item.
    Bytes out_block() const
    {
        return Bytes(static_cast<size_t>(item_size()) + kGuardBytes, kGuard);
    }

    // A successful read writes exactly the item; a refused one nothing.
    void require_delivered(int result, const Bytes &out, const Bytes *item) const
    {
        const size_t written = result == 0 ? item->size() : 0;
        require(result != 0 || std::equal(item->begin(), item->end(), out.begin()));
        require(std::all_of(out.begin() + written, out.end(), is_guard));
    }

    void get(const Bytes &before)
    {
        const int index = take_index(input_, static_cast<int>(model_.size()));
        Bytes out = out_block();
        const int result = array_buf_get_at(&buf_, index, out.data());
        require(result == (holds(index) ? 0 : -1));
        require_delivered(result, out, result == 0 ? &model_[static_cast<size_t>(index)] : nullptr);
        check(before, model_.size());
    }

    void put(const Bytes &before)
    {
        const int index = take_index(input_, static_cast<int>(model_.size()));
        const Bytes item = take_item();
        const int result = array_buf_put_at(&buf_, index, item.data());
        require(result == (holds(index) ? 0 : -1));
        if (result == 0)
            model_[static_cast<size_t>(index)] = item;
        check(before, model_.size());
    }

    void insert(const Bytes &before)
    {
        const int index = take_index(input_, static_cast<int>(model_.size()));
        const Bytes item = take_item();
        const bool accepted = index >= 0 && static_cast<size_t>(index) <= model_.size() && has_room();
        require(array_buf_insert_at(&buf_, index, item.data()) == (accepted ? 0 : -1));
        if (accepted)
            model_.insert(model_.begin() + index, item);
        check(before, model_.size());
    }

    void push(const Bytes &before)
    {
        const Bytes item = take_item();
        const bool accepted = has_room();
        require(array_buf_push_back(&buf_, item.data()) == (accepted ? 0 : -1));
        if (accepted)
            model_.push_back(item);
        check(before, model_.size());
    }

    void remove(const Bytes &before)
    {
        const int index = take_index(input_, static_cast<int>(model_.size()));
        Bytes out = out_block();
        const int result = array_buf_remove_at(&buf_, index, out.data());
        require(result == (holds(index) ? 0 : -1));
        if (result != 0) {
            require_delivered(result, out, nullptr);
            return check(before, model_.size());
        }
        require_delivered(result, out, &model_[static_cast<size_t>(index)]);
        model_.erase(model_.begin() + index);
        // The slot that held the last item is zeroed; nothing after it moves.
        const size_t freed = kGuardBytes + model_.size() * static_cast<size_t>(item_size());
        require(std::all_of(block_.begin() + freed, block_.begin() + freed + item_size(),
                            [](unsigned char b) { return b == 0; }));
        check(before, model_.size() + 1);
    }

    // A record that breaks its own invariant is refused by every call that
    // would touch the block, and neither it nor the block changes.
    void refuse_unsound(const Bytes &before)
    {
        array_buf_t bad = buf_;
        switch (input_.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
            bad.item_size = input_.ConsumeBool() ? 0 : INT_MIN;
            break;
        case 1:
            bad.item_size = -bad.item_size;
            break;
        case 2:
            bad.count = input_.ConsumeBool() ? -1 : INT_MIN;
            break;
        case 3:
            bad.capacity_bytes = input_.ConsumeBool() ? -1 : INT_MIN;
            break;
        case 4:
            bad.count = bad.capacity_bytes / bad.item_size + 1;
            break;
        default:
            bad.count = INT_MAX;
            break;
        }
        const array_buf_t copy = bad;
        const int index = take_index(input_, static_cast<int>(model_.size()));
        Bytes item = out_block();
        require(array_buf_get_at(&bad, index, item.data()) == -1);
        require(array_buf_put_at(&bad, index, item.data()) == -1);
        require(array_buf_insert_at(&bad, index, item.data()) == -1);
        require(array_buf_push_back(&bad, item.data()) == -1);
        require(array_buf_remove_at(&bad, index, item.data()) == -1);
        require(memcmp(&bad, &copy, sizeof bad) == 0);
        require(std::all_of(item.begin(), item.end(), is_guard));
        check(before, model_.size());
    }

    void refuse_null(const Bytes &before)
    {
        const array_buf_t record = buf_;
        const int index = take_index(input_, static_cast<int>(model_.size()));
        require(array_buf_get_at(&buf_, index, nullptr) == -1);
        require(array_buf_put_at(&buf_, index, nullptr) == -1);
        require(array_buf_insert_at(&buf_, index, nullptr) == -1);
        require(array_buf_push_back(&buf_, nullptr) == -1);
        require(array_buf_remove_at(&buf_, index, nullptr) == -1);
        require(array_buf_get_count(nullptr) == -1 && array_buf_get_item_size(nullptr) == -1);
        require(array_buf_clear(nullptr) == 0);
        require(memcmp(&buf_, &record, sizeof buf_) == 0);
        check(before, model_.size());
    }

    // The record matches the model, the stored items are the model's, and
    // every byte from slot untouched_from on (guards included) is as before.
    void check(const Bytes &before, size_t untouched_from) const
    {
        require(buf_.count == static_cast<int>(model_.size()));
        require(array_buf_get_count(&buf_) == buf_.count && array_buf_get_item_size(&buf_) == item_size());
        require(buf_.data == block_.data() + kGuardBytes);
        const size_t width = static_cast<size_t>(item_size());
        for (size_t i = 0; i < model_.size(); ++i)
            require(memcmp(block_.data() + kGuardBytes + i * width, model_[i].data(), width) == 0);
        require(std::equal(block_.begin(), block_.begin() + kGuardBytes, before.begin()));
        const size_t from = kGuardBytes + untouched_from * width;
        require(std::equal(block_.begin() + from, block_.end(), before.begin() + from));
    }

    FuzzedDataProvider &input_;
    Bytes block_;
    array_buf_t buf_;
    size_t capacity_items_;
    std::vector<Bytes> model_;
};

void fuzz_buffer(FuzzedDataProvider &input)
{
    BufferRun run(input);
    for (int steps = 0; steps < 512 && input.remaining_bytes() > 0; ++steps)
        run.step();
}

// ----------------------------------------------------------------- sorts

// The comparisons take no context, so the array being sorted is described
// here; every comparison checks that it is handed two of its elements.
struct SortedArray {
    const unsigned char *base;
    size_t count;
    size_t elem_size;
    size_t key_width;
    size_t calls;
    const unsigned char *answers; // erratic mode: cmp results from the input
    size_t answer_count;
};

SortedArray g_array;

// The comparisons run thousands of times per input; tracing their own
// branches for coverage only slows the fuzzer down, the sorts' branches are
// the ones that matter.
#define NOT_TRACED __attribute__((no_sanitize("coverage")))

NOT_TRACED void require_element(const void *pointer)
{
    const auto *element = static_cast<const unsigned char *>(pointer);
    require(element >= g_array.base);
    const size_t offset = static_cast<size_t>(element - g_array.base);
    require(offset % g_array.elem_size == 0 && offset / g_array.elem_size < g_array.count);
}

NOT_TRACED uint32_t key_of(const void *element)
{
    uint32_t key = 0;
    memcpy(&key, element, g_array.key_width);
    return key;
}

NOT_TRACED int compare_keys(const void *a, const void *b)
{
    require_element(a);
    require_element(b);
    ++g_array.calls;
    const uint32_t x = key_of(a);
    const uint32_t y = key_of(b);
    return (x > y) - (x < y);
}

NOT_TRACED int compare_erratic(const void *a, const void *b)
{
    require_element(a);
    require_element(b);
    const unsigned char answer = g_array.answers[g_array.calls++ % g_array.answer_count];
    return static_cast<int>(answer % 3) - 1;
}

using SortFunc = void (*)(void *, unsigned int, unsigned int, Lib_compareFunc);

struct NamedSort {
    SortFunc sort;
    bool stable;
};

const NamedSort kSorts[] = {
    {Lib_selectSort, false},
    {Lib_insertSort, true},
    {Lib_shellSort, false},
    {Lib_quickSort, false},
};

const unsigned char *record_at(const Bytes &records, size_t index)
{
    return records.data() + index * g_array.elem_size;
}

// The records of a flat array reordered by the given positions.
Bytes gather(const Bytes &records, const std::vector<size_t> &order)
{
    Bytes gathered;
    gathered.reserve(records.size());
    for (size_t index : order) {
        const unsigned char *record = record_at(records, index);
        gathered.insert(gathered.end(), record, record + g_array.elem_size);
    }
    return gathered;
}

std::vector<size_t> positions(size_t count)
{
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    return order;
}

Bytes stable_reference(const Bytes &records)
{
    std::vector<size_t> order = positions(g_array.count);
    std::stable_sort(order.begin(), order.end(), [&records](size_t a, size_t b) {
        return key_of(record_at(records, a)) < key_of(record_at(records, b));
    });
    return gather(records, order);
}

NOT_TRACED bool bytes_before(const unsigned char *a, const unsigned char *b)
{
    for (size_t k = 0; k < g_array.elem_size; ++k) {
        if (a[k] != b[k])
            return a[k] < b[k];
    }
    return false;
}

// The records in byte order: two arrays hold the same records exactly when
// their canonical forms are equal.
Bytes canonical(const Bytes &records)
{
    std::vector<size_t> order = positions(g_array.count);
    std::sort(order.begin(), order.end(),
              [&records](size_t a, size_t b) { return bytes_before(record_at(records, a), record_at(records, b)); });
    return gather(records, order);
}

// Records with keys drawn from the input under a mask, so that small masks
// give many equal keys; the payload holds the record's position.
Bytes make_records(FuzzedDataProvider &input)
{
    static const uint32_t kMasks[] = {0x1, 0x3, 0xF, 0xFF, 0xFFFFFFFF};
    const uint32_t mask = input.PickValueInArray(kMasks);
    const size_t elem_size = g_array.elem_size;
    const size_t key_width = g_array.key_width;
    Bytes records(g_array.count * elem_size);
    for (size_t r = 0; r < g_array.count; ++r) {
        unsigned char *record = &records[r * elem_size];
        const uint32_t key = input.ConsumeIntegral<uint32_t>() & mask;
        memcpy(record, &key, key_width);
        for (size_t k = key_width; k < elem_size; ++k)
            record[k] = static_cast<unsigned char>((r >> (8 * ((k - key_width) % 2))) + 31 * k);
    }
    return records;
}

struct Expected {
    Bytes stable;    // std::stable_sort's result
    Bytes canonical; // the records in byte order
};

void check_sorted(const NamedSort &named, const Bytes &result, const Expected &expected, bool erratic)
{
    if (named.stable && !erratic) {
        require(result == expected.stable);
        return;
    }
    if (!erratic) {
        for (size_t i = 1; i < g_array.count; ++i)
            require(key_of(record_at(result, i - 1)) <= key_of(record_at(result, i)));
    }
    require(canonical(result) == expected.canonical);
}

void fuzz_sorts(FuzzedDataProvider &input)
{
    const size_t elem_size = input.ConsumeIntegralInRange<size_t>(1, 32);
    const size_t count = input.ConsumeIntegralInRange<size_t>(0, 48);
    const bool erratic = input.ConsumeIntegralInRange<int>(0, 3) == 0;
    const bool zero_size = input.ConsumeIntegralInRange<int>(0, 31) == 0;
    const size_t key_width = elem_size == 1 ? 1 : elem_size < 8 ? 2 : 4;
    g_array = SortedArray{nullptr, count, elem_size, key_width, 0, nullptr, 0};
    const Bytes records = make_records(input);
    Bytes answers = input.ConsumeRemainingBytes<unsigned char>();
    answers.push_back(0);
    g_array.answers = answers.data();
    g_array.answer_count = answers.size();
    const Expected expected{stable_reference(records), canonical(records)};

    // The array sits between guard bytes, which no sort may touch.
    Bytes block(kGuardBytes + records.size() + kGuardBytes, kGuard);
    unsigned char *base = block.data() + kGuardBytes;
    Bytes result(records.size());
    for (const NamedSort &named : kSorts) {
        std::copy(records.begin(), records.end(), base);
        g_array.base = base;
        g_array.calls = 0;
        // An element size of 0 is answered at once, like a count below 2.
        const unsigned size_argument = zero_size ? 0 : static_cast<unsigned>(elem_size);
        named.sort(base, static_cast<unsigned>(count), size_argument, erratic ? compare_erratic : compare_keys);
        require(std::all_of(block.begin(), block.begin() + kGuardBytes, is_guard));
        require(std::all_of(block.end() - kGuardBytes, block.end(), is_guard));
        std::copy(base, base + records.size(), result.begin());
        if (zero_size || count < 2) {
            require(g_array.calls == 0 && result == records);
            continue;
        }
        check_sorted(named, result, expected, erratic);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool())
        fuzz_buffer(input);
    else
        fuzz_sorts(input);
    return 0;
}
