#include "services/ProductController.h"

#include "os/core/ScopedLock.h"

#include <utility>

void ProductController::loadUpdateState()
{
    // The update states are stored once the market exists; nothing is stored yet.
}

void ProductController::checkUpdatesDaily()
{
    // No update server is configured yet, so there is nothing to check.
}

uint32_t ProductController::setProducts(os::Vector<Product> products)
{
    {
        os::ScopedLock lock(m_lock);
        m_products = std::move(products);
    }
    return countProducts(hasUpdate);
}

uint32_t ProductController::countProducts(Predicate accepts) const
{
    if (!accepts)
        return 0;
    os::ScopedLock lock(m_lock);
    uint32_t count = 0;
    for (const Product& product : m_products)
        count += accepts(product) ? 1 : 0;
    return count;
}

uint32_t ProductController::updateAllProducts()
{
    os::ScopedLock lock(m_lock);
    uint32_t count = 0;
    for (Product& product : m_products) {
        if (!product.updateAvailable)
            continue;
        product.updateRequested = true;
        ++count;
    }
    return count;
}
