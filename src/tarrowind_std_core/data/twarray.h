#pragma once
// TWArray: the core library's growable array. A plain value type: copying an array copies its
// elements; an array of pointers never owns what they point to.
//
// Every slot of a block is constructed when the block is allocated (default constructor for
// class types, raw memory for plain values); slots past the count hold default or stale values.

#include "tarrowind_std_core/data/twcheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tw {
// Growth past this many slots is treated as an allocation failure.
constexpr int32_t kArrayMaxSlots = int32_t(1) << 30;

[[noreturn]] inline void arrayOutOfMemory()
{
    std::fprintf(stderr, "TWArray: out of memory\n");
    std::abort();
}
}  // namespace tw

template <typename T>
class TWArray {
public:
    T* data = nullptr;      // null when nothing is allocated
    int32_t itemCount = 0;  // elements in use (read it through count())
    int32_t capacity = 0;   // slots in the block

    TWArray() = default;
    TWArray(const TWArray& other) { *this = other; }
    explicit TWArray(const std::vector<T>& items)
    {
        if (items.empty())
            return;
        if (items.size() > static_cast<std::size_t>(tw::kArrayMaxSlots))
            tw::arrayOutOfMemory();
        const int32_t n = static_cast<int32_t>(items.size());
        data = new T[n];
        for (int32_t i = 0; i < n; ++i)
            data[i] = items[static_cast<std::size_t>(i)];
        itemCount = n;
        capacity = n;
    }
    ~TWArray()
    {
        delete[] data;
        data = nullptr;
        itemCount = 0;
        capacity = 0;
    }

    TWArray& operator=(const TWArray& other)
    {
        if (this == &other)
            return *this;
        // Copy first: the source may live inside our own block.
        T* block = nullptr;
        const int32_t n = other.itemCount;
        if (n > 0) {
            block = new T[n];
            for (int32_t i = 0; i < n; ++i)
                block[i] = other.data[i];
        }
        delete[] data;
        data = block;
        itemCount = n;
        capacity = n;
        return *this;
    }

    int count() const { return itemCount; }
    T* at(int index) { return data + index; }
    const T* at(int index) const { return data + index; }

    // The element is taken by value, so appending one of our own elements stays safe while the
    // block is replaced.
    void append(T item)
    {
        if (itemCount >= capacity)
            grow();
        data[itemCount] = item;
        ++itemCount;
    }

    void grow()
    {
        if (!data) {
            data = new T[2];
            capacity = 2;
            itemCount = 0;
            return;
        }
        if (capacity >= tw::kArrayMaxSlots)
            tw::arrayOutOfMemory();
        replaceBlock(capacity * 2, capacity);
    }

    // Keeps one spare slot after the insertion.
    void insertAt(int index, T item)
    {
        TW_CHECK(index >= 0 && index <= itemCount);
        while (index >= capacity)
            grow();
        while (itemCount >= capacity - 1)
            grow();
        for (int32_t i = itemCount; i > index; --i)
            data[i] = data[i - 1];
        data[index] = item;
        ++itemCount;
    }

    void removeAt(int index)
    {
        TW_CHECK(index >= 0);
        if (index >= itemCount)
            return;
        for (int32_t i = index; i + 1 < itemCount; ++i)
            data[i] = data[i + 1];
        --itemCount;
    }

    // Removes every element equal to item (runs of equal elements included).
    void removeAll(T item)
    {
        int32_t i = 0;
        while (i < itemCount) {
            if (data[i] == item)
                removeAt(i);
            else
                ++i;
        }
    }

    // One exact allocation of max(2, total) slots; safe when other is this array.
    void appendAll(const TWArray& other)
    {
        const int32_t otherCount = other.itemCount;
        if (otherCount == 0)
            return;
        const int64_t total = static_cast<int64_t>(itemCount) + otherCount;
        if (total > tw::kArrayMaxSlots)
            tw::arrayOutOfMemory();
        const int32_t slotCount = total < 2 ? 2 : static_cast<int32_t>(total);
        T* block = new T[slotCount];
        for (int32_t i = 0; i < itemCount; ++i)
            block[i] = data[i];
        for (int32_t i = 0; i < otherCount; ++i)
            block[itemCount + i] = other.data[i];
        delete[] data;
        data = block;
        itemCount = static_cast<int32_t>(total);
        capacity = slotCount;
    }

    // Index of the first element equal to item (pointers compared as pointers), -1 when absent.
    int indexOf(const T& item) const
    {
        for (int32_t i = 0; i < itemCount; ++i) {
            if (data[i] == item)
                return i;
        }
        return -1;
    }

    // A copy of the last element; a default element when the array is empty.
    T last() const { return itemCount > 0 ? data[itemCount - 1] : T(); }

    std::vector<T> toStdVector() const { return std::vector<T>(data, data + itemCount); }

private:
    void replaceBlock(int32_t slotCount, int32_t keep)
    {
        T* block = new T[slotCount];
        for (int32_t i = 0; i < keep; ++i)
            block[i] = data[i];
        delete[] data;
        data = block;
        capacity = slotCount;
    }
};
