#pragma once

#include "services/cache/CacheFileStore.h"
#include "services/cache/OwnedFolder.h"

#include "os/core/OwnedPtr.h"
#include "os/core/SharedRef.h"
#include "os/io/Path.h"

#include <mutex>

namespace cache {

class StoreCounter;

// A current store that readers use through counted references, and at most one pending
// copy that the online side fills while the current one stays untouched; commit makes the
// pending store current in one step. Store is DataCacheStore or RouteDataStore.
//
// File data sets keep each store in a generation folder of a CacheFileStore: a pending
// copy lives in a new store folder, marked for deletion until it becomes current; the
// previous generation is marked when it is replaced and goes with its last reader. Memory
// data sets keep their stores in memory (saved only when persistent).
//
// The current lock (the slot's) and the pending lock are never held together.
template <typename Store>
class DataSet {
public:
    // A file data set in the cache folder under the name ("jam", "route"). The first store
    // is the current generation loaded (load set) or an empty throw-away one in a new
    // store folder. Throws os::IOException when folders cannot be made.
    DataSet(const os::Path& cacheFolder, const os::Char* name, StoreCounter& counter, bool load, bool clear)
        : m_files(new CacheFileStore(cacheFolder, name, counter))
    {
        if (load) {
            m_current.replace(os::SharedRef<Store>(new Store(m_files->current(), true, clear)));
        } else {
            os::SharedRef<Store> store(new Store(m_files->newStoreFolder(), false, clear));
            store->ownedFolder()->setDeleteOnDestruction(true);
            m_current.replace(store);
        }
    }
    // A memory data set over a folder path (where a persistent store saves itself).
    DataSet(const os::Path& path, bool persist, bool clear)
        : m_path(path)
        , m_persist(persist)
    {
        m_current.replace(os::SharedRef<Store>(new Store(typename Store::InMemory(), path, persist, clear)));
    }
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    bool isFileDataSet() const { return m_files.get() != nullptr; }
    CacheFileStore* files() const { return m_files.get(); }

    // The current store for a reader; drop the reference when done.
    os::SharedRef<Store> acquire() const { return m_current.take(); }
    bool hasPending() const
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        return m_pending.get() != nullptr;
    }

    // The pending store, made as a copy of the current one when there is none.
    Store* beginUpdate()
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        if (!m_pending) {
            os::SharedRef<Store> current = m_current.take();
            if (m_files) {
                m_pending.reset(new Store(m_files->newStoreFolder(), *current));
                m_pending->ownedFolder()->setDeleteOnDestruction(true);
            } else {
                m_pending.reset(new Store(typename Store::InMemory(), *current));
            }
        }
        return m_pending.get();
    }

    // The pending store goes (with its folder); the current one stays.
    void dropPending()
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        m_pending.reset();
    }
    // The pending store, null when no update is begun.
    Store* pending()
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        return m_pending.get();
    }

    // A new current store over the same place, loaded again (or cleared); a file data set
    // then drops its pending store.
    void reload(bool clear)
    {
        if (m_files) {
            m_current.replace(os::SharedRef<Store>(new Store(m_files->current(), true, clear)));
            std::lock_guard<std::mutex> guard(m_pendingLock);
            m_pending.reset();
        } else {
            m_current.replace(os::SharedRef<Store>(new Store(typename Store::InMemory(), m_path, m_persist, clear)));
        }
    }

    // A file data set's current store becomes an empty throw-away one in a new folder; a
    // memory data set's becomes an emptied copy. The pending store goes.
    void discard()
    {
        if (m_files) {
            os::SharedRef<Store> store(new Store(m_files->newStoreFolder(), false, true));
            store->ownedFolder()->setDeleteOnDestruction(true);
            m_current.replace(store);
        } else {
            // Readers may hold the current store: an emptied copy takes its place rather
            // than the store being emptied under them.
            os::SharedRef<Store> current = m_current.take();
            os::SharedRef<Store> emptied(new Store(typename Store::InMemory(), *current));
            emptied->clear();
            m_current.replace(emptied);
        }
        std::lock_guard<std::mutex> guard(m_pendingLock);
        m_pending.reset();
    }

    // Makes a modified pending store current; an unmodified one is dropped with its
    // folder, leaving the current store and the index as they were. A file store's files
    // and store file are complete before the index names its folder. Throws
    // os::IOException when they cannot be written; the current store stays.
    void commit()
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        if (!m_pending)
            return;
        if (!m_pending->modified) {
            m_pending.reset();
            return;
        }
        os::OwnedPtr<Store> pending = std::move(m_pending);
        if (m_files) {
            pending->commitItems();
            pending->save();
            pending->ownedFolder()->setDeleteOnDestruction(false);
            m_files->setCurrent(pending->folder());
            m_files->writeIndex();
        } else {
            pending->save();
        }
        pending->modified = false;
        os::SharedRef<Store> previous = m_current.take();
        if (m_files && previous && previous->folder().text() != pending->folder().text())
            previous->ownedFolder()->setDeleteOnDestruction(true);
        m_current.replace(os::SharedRef<Store>(pending.release()));
    }

private:
    os::OwnedPtr<CacheFileStore> m_files;
    os::Path m_path;
    bool m_persist = false;
    os::SharedSlot<Store> m_current;
    mutable std::mutex m_pendingLock;
    os::OwnedPtr<Store> m_pending;
};

}
