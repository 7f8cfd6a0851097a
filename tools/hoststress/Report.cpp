/*
 * Prints each failed check and counts it in one file-wide counter that failureCount returns.
 */
#include "Report.h"

#include <algorithm>
#include <iostream>

namespace vorlan::hoststress
{
namespace
{
int failures = 0;
} // namespace

void fail (const juce::String& what)
{
    std::cout << "\nFAIL: " << what << std::endl;
    ++failures;
}

int failureCount() noexcept
{
    return failures;
}
} // namespace vorlan::hoststress
