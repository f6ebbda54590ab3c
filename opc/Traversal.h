#pragma once

// Internal to the package model: the one order in which its walks go, that
// of WalkPackage (over parts) and of the conformance rules' reachability
// (over entry names, opening nothing).

#include <deque>
#include <utility>

namespace ruv::opc {

// Breadth first from start (at depth 0): follow(node, depth, reach) is
// called for each node in turn and calls reach(next) for every node it
// leads to that the caller has not reached before (the caller keeps what
// it has reached, as only it knows when two names are one node), which is
// then followed at depth + 1 after every node queued before it.
template <class Node, class Follow>
void BreadthFirst(Node start, Follow follow)
{
    std::deque<std::pair<Node, int>> queue;
    queue.emplace_back(std::move(start), 0);
    while (!queue.empty()) {
        std::pair<Node, int> next = std::move(queue.front());
        queue.pop_front();
        const int depth = next.second;
        follow(next.first, depth, [&queue, depth](Node reached) { queue.emplace_back(std::move(reached), depth + 1); });
    }
}

} // namespace ruv::opc
