#pragma once

// Market and content products, and the checks for their updates.
class ProductController {
public:
    ProductController() = default;
    ProductController(const ProductController&) = delete;
    ProductController& operator=(const ProductController&) = delete;

    // Reads the stored map and program update states.
    void loadUpdateState();
    // Runs the automatic update check when it is enabled.
    void checkUpdatesDaily();
};
