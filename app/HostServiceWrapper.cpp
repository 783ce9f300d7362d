/*
 * Owns one reference to a service and one to its interface; attach swaps both and the destructor
 * gives both back.
 */
#include "app/HostServiceWrapper.h"

HostServiceWrapper::~HostServiceWrapper()
{
    if (m_interface)
        m_interface->Release();
    if (m_service)
        m_service->Release();
}

void HostServiceWrapper::attach(IUnknown* service)
{
    if (service == m_service)
        return;
    // Referenced before the old service is released, in case that one holds the last reference to
    // it.
    if (service)
        service->AddRef();
    if (m_service)
        m_service->Release();
    m_service = service;

    IUnknown* previous = m_interface;
    m_interface = service ? queryOwnInterface(service) : nullptr;
    if (previous)
        previous->Release();
}
