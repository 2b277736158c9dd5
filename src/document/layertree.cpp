#include "document/layertree.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One level of a depth-first walk: the layer and the next child index to visit.
struct WalkStep {
    const DocumentLayer* layer;
    int next;
};

// Walks below root in pre-order (without recursion, so deep trees cannot exhaust the stack) up to
// the first child slot holding target. Returns the walk stack at that point: every step's layer
// is an ancestor of target, top first, and its next - 1 is the child index taken. Empty when
// target is not below root.
std::vector<WalkStep> walkTo(const DocumentLayer* root, const DocumentLayer* target)
{
    std::vector<WalkStep> stack;
    if (!root || !target)
        return stack;
    stack.push_back(WalkStep{root, 0});
    while (!stack.empty()) {
        WalkStep& step = stack.back();
        if (step.next >= step.layer->children.count()) {
            stack.pop_back();
            continue;
        }
        const DocumentLayer* child = *step.layer->children.at(step.next);
        ++step.next;
        if (!child)
            continue;
        if (child == target)
            return stack;
        stack.push_back(WalkStep{child, 0});
    }
    return stack;
}

bool isPathSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// A token of a path: a decimal number with a whole value that fits an int.
bool readPathIndex(const char* text, int length, int* value)
{
    if (length <= 0 || text[0] == '\n')
        return false;
    for (int i = 0; i < length; ++i) {
        // Decimal notation only: no hexadecimal, "inf" or "nan" as the number parser would take.
        if (!std::strchr("0123456789+-.eE", text[i]) || text[i] == 0)
            return false;
    }
    const std::string token(text, size_t(length));
    char* end = nullptr;
    const double v = tw::parseNumber(token.c_str(), &end);
    if (end != token.c_str() + length)
        return false;
    if (!std::isfinite(v) || v != std::floor(v) || v < double(INT_MIN) || v > double(INT_MAX))
        return false;
    *value = int(v);
    return true;
}

}  // namespace

// ---- subtree walks ----

TWArray<DocumentLayer*> DocumentLayer::selfAndDescendants(DocumentLayer* root)
{
    TWArray<DocumentLayer*> result;
    if (!root)
        return result;
    std::vector<DocumentLayer*> pending{root};
    while (!pending.empty()) {
        DocumentLayer* layer = pending.back();
        pending.pop_back();
        result.append(layer);
        for (int i = layer->children.count() - 1; i >= 0; --i) {
            if (*layer->children.at(i))
                pending.push_back(*layer->children.at(i));
        }
    }
    return result;
}

TWArray<DocumentLayer*> descendantLayers(const TWArray<DocumentLayer*>& children)
{
    TWArray<DocumentLayer*> result;
    for (int i = 0; i < children.count(); ++i) {
        if (*children.at(i))
            result.appendAll(DocumentLayer::selfAndDescendants(*children.at(i)));
    }
    return result;
}

TWArray<DocumentLayer*> referenceLayers(const TWArray<DocumentLayer*>& children)
{
    TWArray<DocumentLayer*> all = descendantLayers(children);
    TWArray<DocumentLayer*> result;
    for (int i = 0; i < all.count(); ++i) {
        if ((*all.at(i))->reference)
            result.append(*all.at(i));
    }
    return result;
}

bool DocumentLayer::containsDescendant(const DocumentLayer* target) const
{
    return !walkTo(this, target).empty();
}

TWArray<int> DocumentLayer::indexPathTo(const DocumentLayer* target) const
{
    TWArray<int> path;
    for (const WalkStep& step : walkTo(this, target))
        path.append(step.next - 1);
    return path;
}

std::vector<const DocumentLayer*> layerChain(const DocumentLayer* master, const DocumentLayer* layer)
{
    std::vector<const DocumentLayer*> chain;
    if (!master || !layer)
        return chain;
    chain.push_back(layer);
    if (layer == master)
        return chain;
    const std::vector<WalkStep> stack = walkTo(master, layer);
    if (stack.empty())
        return {};
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        chain.push_back(it->layer);
    return chain;
}

TWArray<DocumentLayer*> DocumentLayer::ancestorChain(const DocumentLayer* target)
{
    TWArray<DocumentLayer*> chain;
    for (const WalkStep& step : walkTo(this, target))
        chain.append(const_cast<DocumentLayer*>(step.layer));
    return chain;
}

DocumentLayer* DocumentLayer::findParent(const DocumentLayer* target)
{
    const std::vector<WalkStep> stack = walkTo(this, target);
    return stack.empty() ? nullptr : const_cast<DocumentLayer*>(stack.back().layer);
}

DocumentLayer* DocumentLayer::detachDescendant(DocumentLayer* target)
{
    if (!target)
        return nullptr;
    bool removed = false;
    const TWArray<DocumentLayer*> all = selfAndDescendants(this);
    for (int i = 0; i < all.count(); ++i) {
        TWArray<DocumentLayer*>& list = (*all.at(i))->children;
        if (list.indexOf(target) >= 0) {
            list.removeAll(target);
            removed = true;
        }
    }
    return removed ? target : nullptr;
}

bool DocumentLayer::insertChild(DocumentLayer* child, int index)
{
    if (!child || child == this || child->containsDescendant(this))
        return false;
    if (index >= 0 && index <= children.count())
        children.insertAt(index, child);
    else
        children.append(child);
    return true;
}

// ---- paths ----

TWString layerPathString(const DocumentLayer* master, const DocumentLayer* layer)
{
    if (!master || !layer)
        return TWString();
    if (layer == master)
        return TWString(MASTER_LAYER_NAME);
    const TWArray<int> path = master->indexPathTo(layer);
    std::string text;
    for (int i = 0; i < path.count(); ++i) {
        if (i > 0)
            text += ' ';
        text += std::to_string(*path.at(i));
    }
    return TWString(text.c_str());
}

TWArray<int> parsePathString(const TWString& path)
{
    TWArray<int> result;
    result.append(0);
    if (path == TWString(MASTER_LAYER_NAME))
        return result;
    // Tokens as TWString::popFirstToken takes them, in one pass: leading separators are skipped,
    // one separator after a token is consumed, and a rest of separators only is an empty token.
    // (A quote, which popFirstToken would let span separators, fails as a number either way.)
    const char* text = path.c_str();
    const int n = path.textLength();
    int pos = 0;
    while (pos < n) {
        int start = pos;
        while (start < n && isPathSeparator(text[start]))
            ++start;
        int end = start;
        while (end < n && !isPathSeparator(text[end]))
            ++end;
        int value = 0;
        if (!readPathIndex(text + start, end - start, &value))
            return TWArray<int>();
        result.append(value);
        pos = end < n ? end + 1 : n;
    }
    return result;
}

DocumentLayer* layerAtPath(DocumentLayer* master, const TWArray<int>& path)
{
    if (!master || path.count() == 0 || *path.at(0) != 0)
        return nullptr;
    DocumentLayer* layer = master;
    for (int k = 1; k < path.count(); ++k) {
        const int index = *path.at(k);
        if (index < 0 || index >= layer->children.count())
            return nullptr;
        layer = *layer->children.at(index);
        if (!layer)
            return nullptr;
    }
    return layer;
}

DocumentLayer* layerByPathString(DocumentLayer* master, const TWString& path)
{
    if (path == TWString(MASTER_LAYER_NAME))
        return master;
    return layerAtPath(master, parsePathString(path));
}

bool insertLayerAtPath(DocumentLayer* master, DocumentLayer* layer, const TWString& path)
{
    if (!master || !layer)
        return false;
    TWArray<int> indices = parsePathString(path);
    if (indices.count() > 1) {
        const int index = indices.last();
        indices.removeAt(indices.count() - 1);
        DocumentLayer* parent = layerAtPath(master, indices);
        if (parent)
            return parent->insertChild(layer, index);
    }
    return master->insertChild(layer, 0);
}

void fitLayerFrames(DocumentLayer* layer, int frameCount)
{
    if (!layer)
        return;
    const int wanted = frameCount < 1 ? 1 : (frameCount > LAYER_MAX_FRAMES ? LAYER_MAX_FRAMES : frameCount);
    if (layer->frames.count() < wanted) {
        // One call pads with reset records up to the count, as appending them one by one would.
        layer->insertFrame(wanted - 1);
        return;
    }
    if (layer->frames.count() == wanted)
        return;
    // Trailing frames go without touching the others, so one repair at the end does; what they
    // held is freed here, nobody else owns it.
    while (layer->frames.count() > wanted) {
        const int last = layer->frames.count() - 1;
        delete layer->frames.at(last)->image;
        layer->frames.removeAt(last);
    }
    layer->normalizeFrames(false);
}
