#pragma once

// The arithmetic of title similarity, shared by the one-title comparison and the plan search so
// that both give bit-for-bit the same scores.

#include <QString>
#include <QStringView>

#include <vector>

namespace cvl::discovery {

// Sizes of two sets and of their intersection.
struct SetOverlap {
    qsizetype left = 0;
    qsizetype right = 0;
    qsizetype common = 0;
};

[[nodiscard]] double jaccardOf(const SetOverlap& words);
[[nodiscard]] double diceOf(const SetOverlap& bigrams);
// `words` and `bigrams` compare the title (left) with the candidate (right).
[[nodiscard]] double similarityOf(const SetOverlap& words, const SetOverlap& bigrams);

// The distinct words of a normalised string (the pieces between single spaces), in first-met order.
[[nodiscard]] std::vector<QStringView> distinctWords(QStringView normalized);

} // namespace cvl::discovery
