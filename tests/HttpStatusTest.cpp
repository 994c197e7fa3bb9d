/*
 * Checks three things about HTTP statuses: the class a number falls in, with its style and name,
 * how a run's error hits divide among the classes, and the phrase for a number. The first and last
 * go through tables of cases, while the middle one fills a single tally and reads it back class by
 * class.
 */
#include "app/output/HttpStatus.h"

#include <gtest/gtest.h>

#include <string>

// Statuses at the edges of their class, and those that name no class.
TEST(HttpStatusTest, EachStatusFallsInTheClassOfItsHundreds) {
  // Both ends of a hundred are listed, so a bound off by one shows; -404 must not pass for 404.
  const struct {
    int status;
    StatusClass cls;
    const char* style;
  } cases[] = {
      {-404, StatusClass::kOther, "tw-c0"},       {0, StatusClass::kOther, "tw-c0"},
      {199, StatusClass::kOther, "tw-c0"},        {200, StatusClass::kOtherSuccess, "tw-c2"},
      {299, StatusClass::kOtherSuccess, "tw-c2"}, {300, StatusClass::kRedirect, "tw-c3"},
      {404, StatusClass::kClientError, "tw-c4"},  {499, StatusClass::kClientError, "tw-c4"},
      {500, StatusClass::kServerError, "tw-c5"},  {599, StatusClass::kServerError, "tw-c5"},
      {600, StatusClass::kOther, "tw-c0"},        {999, StatusClass::kOther, "tw-c0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassOf(c.status), c.cls) << c.status;
    EXPECT_STREQ(ClassStyle(ClassOf(c.status)), c.style) << c.status;
  }
  EXPECT_STREQ(ClassName(StatusClass::kClientError), "4xx client errors");
  EXPECT_STREQ(ClassName(StatusClass::kOther), "other statuses");
}

// One hit of every status: each class counts its own, 200 none, and
// together they count every error hit once.
TEST(HttpStatusTest, TheClassesShareTheErrorHitsWithoutOverlap) {
  RunTotals t;
  for (int s = 0; s < RunTotals::kStatuses; ++s) t.AddError(s);
  // 201 to 299 make 99, since 200 is no error though ClassOf puts it in this class.
  EXPECT_EQ(HitsOf(t, StatusClass::kOtherSuccess), 99u);
  EXPECT_EQ(HitsOf(t, StatusClass::kRedirect), 100u);
  EXPECT_EQ(HitsOf(t, StatusClass::kClientError), 100u);
  EXPECT_EQ(HitsOf(t, StatusClass::kServerError), 100u);
  // 0 to 199 give 200 and 600 to 999 give 400, which holds only while kStatuses is 1000.
  EXPECT_EQ(HitsOf(t, StatusClass::kOther), 200u + 400u);
}

TEST(HttpStatusTest, ReasonPhrasesAreFoundForKnownStatusesOnly) {
  const struct {
    int status;
    const char* phrase;
  } cases[] = {
      {100, "Continue"},
      {103, "Early Hints"},
      {200, "OK"},
      {206, "Partial Content"},
      {304, "Not Modified"},
      {404, "Not Found"},
      {444, "No Response (nginx)"},
      {499, "Client Closed Request (nginx)"},
      {503, "Service Unavailable"},
      {511, "Network Authentication Required"},
      {-1, ""},
      {0, ""},
      {99, ""},
      {102, ""},
      {306, ""},
      {418, ""},
      {512, ""},
      {999, ""},
  };
  // An unlisted number such as 102 must give an empty phrase, not that of a neighbour.
  for (const auto& c : cases) EXPECT_EQ(std::string(ReasonPhrase(c.status)), c.phrase) << c.status;
}
