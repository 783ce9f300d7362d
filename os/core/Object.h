#pragma once

namespace os {

// The polymorphic base of the program's objects: only a virtual destructor.
class Object {
public:
    Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;
    virtual ~Object();
};

}
