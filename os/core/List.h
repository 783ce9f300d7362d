#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace os {

// A doubly linked list that keeps the nodes of erased elements on a free ring and reuses
// them, first erased first, so a list that is filled and emptied over and over stops
// allocating once it has reached its largest size. A node on the free ring keeps its old
// value until it is reused (the value is then assigned) or the list is destroyed.
//
// A Position names one node; the end position is the live ring's sentinel. Positions stay
// valid until their node is erased.
template <typename T>
class List {
    struct Links {
        Links* next;
        Links* prev;
    };
    struct Node : Links {
        template <typename... Args>
        explicit Node(Args&&... args)
            : Links{this, this}
            , value(std::forward<Args>(args)...)
        {
        }
        T value;
    };

    template <bool Const>
    class BasicPosition {
    public:
        using Value = std::conditional_t<Const, const T, T>;

        BasicPosition() = default;
        operator BasicPosition<true>() const
            requires(!Const)
        {
            return BasicPosition<true>(m_links);
        }

        Value& operator*() const { return static_cast<Node*>(m_links)->value; }
        Value* operator->() const { return &static_cast<Node*>(m_links)->value; }
        BasicPosition& operator++()
        {
            m_links = m_links->next;
            return *this;
        }
        BasicPosition& operator--()
        {
            m_links = m_links->prev;
            return *this;
        }
        bool operator==(const BasicPosition& other) const { return m_links == other.m_links; }

    private:
        friend class List;
        template <bool>
        friend class BasicPosition;
        explicit BasicPosition(Links* links)
            : m_links(links)
        {
        }
        Links* m_links = nullptr;
    };

public:
    using Position = BasicPosition<false>;
    using ConstPosition = BasicPosition<true>;

    List() { initSentinels(); }
    List(const List& other)
    {
        initSentinels();
        appendAll(other);
    }
    List& operator=(const List& other);
    ~List();

    uint32_t count() const { return m_count; }
    bool empty() const { return m_count == 0; }

    Position begin() { return Position(m_live.next); }
    Position end() { return Position(&m_live); }
    ConstPosition begin() const { return ConstPosition(m_live.next); }
    ConstPosition end() const { return ConstPosition(const_cast<Links*>(&m_live)); }
    // The first and last values; the list must not be empty.
    T& front() { return *begin(); }
    const T& front() const { return *begin(); }
    T& back() { return static_cast<Node*>(m_live.prev)->value; }
    const T& back() const { return static_cast<const Node*>(m_live.prev)->value; }

    // Links a node holding the value before the position and returns its position.
    Position insert(Position position, const T& value) { return linkBefore(position, value); }
    Position insert(Position position, T&& value) { return linkBefore(position, std::move(value)); }
    Position push_back(const T& value) { return linkBefore(end(), value); }
    Position push_back(T&& value) { return linkBefore(end(), std::move(value)); }
    // Moves the node to the free ring and returns the following position. Erasing the end
    // position does nothing and returns it.
    Position erase(Position position);
    void popFront();
    // Moves every live node to the free ring; no value is destroyed, no memory freed.
    void clear();
    // Appends a copy of every value of other, in order.
    void appendAll(const List& other);
    // Frees the nodes of the free ring, destroying their values.
    void releaseFreeNodes();

private:
    void initSentinels()
    {
        initSentinel(m_live);
        initSentinel(m_free);
    }
    static void initSentinel(Links& sentinel) { sentinel.next = sentinel.prev = &sentinel; }
    static void unlink(Links* node)
    {
        node->prev->next = node->next;
        node->next->prev = node->prev;
    }
    static void linkNode(Links* node, Links* position)
    {
        node->next = position;
        node->prev = position->prev;
        position->prev->next = node;
        position->prev = node;
    }
    template <typename V>
    Position linkBefore(Position position, V&& value);

    uint32_t m_count = 0;
    Links m_live;
    Links m_free;
};

template <typename T>
List<T>& List<T>::operator=(const List& other)
{
    if (this != &other) {
        clear();
        appendAll(other);
    }
    return *this;
}

template <typename T>
List<T>::~List()
{
    releaseFreeNodes();
    for (Links* links = m_live.next; links != &m_live;) {
        Links* next = links->next;
        delete static_cast<Node*>(links);
        links = next;
    }
}

template <typename T>
template <typename V>
typename List<T>::Position List<T>::linkBefore(Position position, V&& value)
{
    Node* node;
    if (m_free.next != &m_free) {
        node = static_cast<Node*>(m_free.next);
        node->value = std::forward<V>(value);
        unlink(node);
    } else {
        node = new Node(std::forward<V>(value));
    }
    linkNode(node, position.m_links);
    ++m_count;
    return Position(node);
}

template <typename T>
typename List<T>::Position List<T>::erase(Position position)
{
    Links* node = position.m_links;
    if (node == &m_live)
        return position;
    Links* following = node->next;
    unlink(node);
    linkNode(node, &m_free);
    --m_count;
    return Position(following);
}

template <typename T>
void List<T>::popFront()
{
    if (m_count)
        erase(begin());
}

template <typename T>
void List<T>::clear()
{
    if (m_live.next == &m_live)
        return;
    // Splice the whole live ring, in order, onto the end of the free ring.
    Links* first = m_live.next;
    Links* last = m_live.prev;
    first->prev = m_free.prev;
    m_free.prev->next = first;
    last->next = &m_free;
    m_free.prev = last;
    initSentinel(m_live);
    m_count = 0;
}

template <typename T>
void List<T>::appendAll(const List& other)
{
    // Counting keeps a list that appends itself from visiting its own new nodes.
    uint32_t remaining = other.m_count;
    for (const Links* links = other.m_live.next; remaining; --remaining, links = links->next)
        push_back(static_cast<const Node*>(links)->value);
}

template <typename T>
void List<T>::releaseFreeNodes()
{
    for (Links* links = m_free.next; links != &m_free;) {
        Links* next = links->next;
        delete static_cast<Node*>(links);
        links = next;
    }
    initSentinel(m_free);
}

}  // namespace os
