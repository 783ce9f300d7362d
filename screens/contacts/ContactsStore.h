#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/io/Path.h"
#include "screens/ContactInfo.h"
#include "screens/ContactProcessor.h"

#include <cstdint>
#include <vector>

namespace os {
class CrcReadStream;
class InputStream;
class StreamRange;
}

class CharPattern;
class SearchIndexReader;
struct SearchResultInfo;

namespace contacts {

// The name shown for a contact: last, first and middle name, blank separated, then the
// company in parentheses.
os::String composeContactName(const ContactInfo& contact);

// The phone's address book as the store reads it: every contact reaches the processor
// before enumerate returns the count the book reports at its end.
class AddressBook {
public:
    virtual ~AddressBook() = default;
    virtual int32_t enumerate(ContactProcessor& processor) = 0;
};

class ContactsStore;

// One entry of a search result: the contact's number in the file and, once read, the
// contact itself.
struct ContactRef {
    uint32_t number = 0;
    os::OwnedPtr<ContactInfo> contact;
    bool loaded = false;
};

// The entries of the store's results, handed out from blocks of 1,024 and freed together
// when the last of their users (result cursors and contact pages) ends.
class ContactRefPool {
public:
    static constexpr uint32_t blockSize = 1024;

    ContactRefPool() = default;
    ~ContactRefPool();
    ContactRefPool(const ContactRefPool&) = delete;
    ContactRefPool& operator=(const ContactRefPool&) = delete;

    ContactRef* take(uint32_t number);
    void addUser() { ++m_users; }
    // Frees every entry when this was the last user.
    void releaseUser();
    void clear();
    uint32_t users() const { return m_users; }
    // Entries handed out since the last clear.
    uint32_t inUse() const { return m_inUse; }

private:
    struct Block {
        ContactRef refs[blockSize];
    };
    std::vector<os::OwnedPtr<Block>> m_blocks;
    std::vector<ContactRef*> m_free;
    uint32_t m_users = 0;
    uint32_t m_inUse = 0;
};

// Holds one use of a pool for its lifetime.
class PoolUse {
public:
    explicit PoolUse(ContactRefPool& pool)
        : m_pool(pool)
    {
        m_pool.addUser();
    }
    ~PoolUse() { m_pool.releaseUser(); }
    PoolUse(const PoolUse&) = delete;
    PoolUse& operator=(const PoolUse&) = delete;

private:
    ContactRefPool& m_pool;
};

// The entries of one search, in result order.
class ContactCursor {
public:
    virtual ~ContactCursor() = default;
    // Null at the end.
    virtual ContactRef* current() = 0;
    // Advances and answers the new current entry.
    virtual ContactRef* next() = 0;
};

// A searchable copy of the address book in "Contacts.qci": a search index over the lower-cased
// "<name> <phone>" of every contact with a phone, the contacts as bit records over a
// dictionary of the characters they use, and a table of the records' positions.
class ContactsStore {
public:
    static constexpr uint32_t maxIndexName = 255;
    // Texts longer than this are cut when read back.
    static constexpr uint32_t maxTextLength = 4096;

    // Rebuilds the file in the folder from the book and opens it (the old file when the book
    // is empty or the rebuild fails).
    ContactsStore(const os::Path& folder, AddressBook& book);
    // Opens the file that is there; no rebuild.
    explicit ContactsStore(const os::Path& folder);
    ~ContactsStore();
    ContactsStore(const ContactsStore&) = delete;
    ContactsStore& operator=(const ContactsStore&) = delete;

    // Writes the book's contacts over the file through a replacement (mode 0600), then opens
    // it. An empty book writes nothing; false when writing failed, the old file (and its
    // open copy) staying as they were.
    bool rebuild(AddressBook& book);
    // Writes the contacts as rebuild does; false when writing failed or none were given.
    bool write(const std::vector<ContactInfo>& contacts, int32_t reportedCount);
    // False (and closed) for a missing file, a failed check or a body that cannot be read.
    bool open();
    void close();
    bool isOpen() const { return m_source.get() != nullptr; }

    // The matching contacts; null when the store is closed. Fills the next characters.
    os::OwnedPtr<ContactCursor> search(const CharPattern& pattern, SearchResultInfo& info);
    // The first contact a search for the text finds.
    bool findByPhone(const os::String& text, ContactInfo& out);
    // The entry's contact, read on first use; the empty contact for a number outside the
    // table or a closed store.
    const ContactInfo& contactAt(ContactRef& entry);
    // Contact k read afresh; false (and out empty) outside the table.
    bool readContact(uint32_t number, ContactInfo& out);

    uint32_t contactCount() const { return m_count; }
    int32_t reportedCount() const { return m_reported; }
    ContactRefPool& pool() { return m_pool; }
    const os::Path& path() const { return m_path; }
    const os::Path& folder() const { return m_folder; }

private:
    friend class IndexCursor;
    friend class WalkCursor;

    bool readTable();

    os::Path m_folder;
    os::Path m_path;
    os::OwnedPtr<os::CrcReadStream> m_source;
    // The checked body without a second check: what the searches clone.
    os::OwnedPtr<os::StreamRange> m_body;
    os::OwnedPtr<os::InputStream> m_stream;
    os::OwnedPtr<SearchIndexReader> m_index;
    std::vector<uint32_t> m_dictionary;
    uint32_t m_indexBits = 0;
    uint64_t m_bodySize = 0;
    uint32_t m_indexPosition = 0;
    uint32_t m_tablePosition = 0;
    uint32_t m_count = 0;
    int32_t m_reported = 0;
    uint32_t m_positionBits = 0;
    ContactRefPool m_pool;
    ContactInfo m_empty;
};

}
