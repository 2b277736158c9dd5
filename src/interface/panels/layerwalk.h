#pragma once
// The walk the layer panels list their rows by: the master and every layer below it in pre-order,
// each with the child indices that lead to it (null slots are skipped but counted, as the tree's
// own paths do; the master's is empty, so a path's length is its layer's depth). Without
// recursion: a deep tree cannot exhaust the stack.

#include "document/documentlayer.h"

#include <vector>

template <typename Visit>
void walkLayerRows(DocumentLayer* master, Visit visit)
{
    struct Step {
        DocumentLayer* layer;
        int next;
    };
    std::vector<Step> stack{{master, 0}};
    std::vector<int> path;
    visit(master, path);
    while (!stack.empty()) {
        Step& step = stack.back();
        if (step.next >= step.layer->children.count()) {
            stack.pop_back();
            if (!path.empty())
                path.pop_back();
            continue;
        }
        DocumentLayer* child = *step.layer->children.at(step.next);
        const int index = step.next++;
        if (!child)
            continue;
        path.push_back(index);
        visit(child, path);
        stack.push_back(Step{child, 0});
    }
}
