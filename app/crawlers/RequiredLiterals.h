#ifndef TARNWELL_APP_CRAWLERS_REQUIREDLITERALS_H_
#define TARNWELL_APP_CRAWLERS_REQUIREDLITERALS_H_

#include <string>
#include <vector>

// Texts that every match of a regular expression holds, read from the
// expression itself: what lets a classifier skip the rules an agent cannot
// match without running them.
//
// The answer is a list of clauses. Each clause is a list of texts, in
// lower case, of at least two bytes; every text that the expression
// matches holds, once folded to lower case (ASCII letters only), at least
// one text of every clause. An empty list says nothing: the expression may
// match any text. Only what is certain is said: a construct the reader
// does not know (look-around, back-references, options set inside the
// expression, escapes other than the classes and anchors) makes the whole
// answer empty, and a construct that may repeat or be left out adds no
// clause.
std::vector<std::vector<std::string>> RequiredLiterals(const std::string& regex);

#endif  // TARNWELL_APP_CRAWLERS_REQUIREDLITERALS_H_
