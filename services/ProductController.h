#pragma once

#include "os/core/Mutex.h"
#include "os/core/Relocatable.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

// One market or content product as the product list knows it.
struct Product {
    os::String name;
    // A newer version than the installed one is offered.
    bool updateAvailable = false;
    // The user asked for the offered version; it is fetched with the next download.
    bool updateRequested = false;
};

template <>
struct os::IsRelocatable<Product> : std::true_type {};

// Market and content products, and the checks for their updates. The list may be
// replaced from a worker while the application thread counts it; both go under one lock.
class ProductController {
public:
    using Predicate = bool (*)(const Product&);

    ProductController() = default;
    ProductController(const ProductController&) = delete;
    ProductController& operator=(const ProductController&) = delete;

    // Reads the stored map and program update states.
    void loadUpdateState();
    // Runs the automatic update check when it is enabled.
    void checkUpdatesDaily();

    // Replaces the list; answers how many of the new products have an update.
    uint32_t setProducts(os::Vector<Product> products);
    // How many products the predicate accepts; a null predicate accepts none.
    uint32_t countProducts(Predicate accepts) const;
    // "Update all": every product with an update is asked for; answers how many.
    uint32_t updateAllProducts();
    // The predicate of the map's update button.
    static bool hasUpdate(const Product& product) { return product.updateAvailable; }
    static bool isUpdateRequested(const Product& product) { return product.updateRequested; }

private:
    mutable os::Mutex m_lock;
    os::Vector<Product> m_products;
};
