// The fields of one forwarded form post.
#pragma once

#include <string>
#include <vector>

#include "field_decode.h"

struct PostField {
    std::string name;
    std::string value;
};

struct PostFields {
    std::vector<PostField> fields;
    // The first field named exactly `name`, or nullptr. A name that ends in
    // '*' matches every field whose name begins with the rest (the range
    // fields "cvalue<id>" of the slot forms are found as "cvalue*").
    const PostField* find(const std::string& name) const;
    // The value of find(name), "" when absent.
    std::string value(const std::string& name) const;
    bool has(const std::string& name) const { return find(name) != nullptr; }
};

// Splits a posted text at '&' into fields, each at its first '=' into name
// and value (a value ends at a second '='), and only then decodes names and
// values: an escaped '&' or '=' stays part of its value. Pieces without '='
// are no fields. false when a name or value is longer than its limit.
bool parsePost(const std::string& text, PostFields* out);
