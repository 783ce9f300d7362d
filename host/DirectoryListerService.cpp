/*
 * Holds a snapshot of one folder listing and a position in it. begin replaces the list and
 * rewinds, next hands out one name a call, and isFile describes the name next gave last, so the
 * calls belong in that order.
 */
#include "host/DirectoryListerService.h"

#include "host/Utf.h"

namespace host {

DirectoryListerService::DirectoryListerService(const DeviceFolder& device)
    : m_device(device)
{
}

HRESULT DirectoryListerService::begin(BSTR pattern, BOOL flag)
{
    // The disk is read before the lock is taken.
    std::vector<DeviceFolder::Entry> entries = m_device.list(bstrToUtf8(pattern), flag != 0);
    std::lock_guard guard(m_lock);
    m_entries = std::move(entries);
    m_next = 0;
    m_lastIsFile = false;
    return S_OK;
}

HRESULT DirectoryListerService::next(BOOL* found, BSTR* name)
{
    if (!found || !name)
        return E_POINTER;
    *found = 0;
    *name = nullptr;
    std::lock_guard guard(m_lock);
    // The end of the list is a success with found left at 0.
    if (m_next >= m_entries.size())
        return S_OK;
    const DeviceFolder::Entry& entry = m_entries[m_next];
    BSTR text = newBstr(entry.name);
    // The position has not moved, so the next call offers the same entry again.
    if (!text)
        return E_OUTOFMEMORY;
    *name = text;
    *found = 1;
    m_lastIsFile = entry.isFile;
    ++m_next;
    return S_OK;
}

HRESULT DirectoryListerService::isFile(BOOL* file)
{
    if (!file)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    *file = m_lastIsFile ? 1 : 0;
    return S_OK;
}

}
