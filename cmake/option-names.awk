# Prints each option of docs/options.txt on a line of its own with 1 when
# it takes a value and 0 when it does not: "-o 1", "--output 1",
# "--no-state 0". One whose value is optional (in brackets) has 0: the
# word after it is its value only where it is a number. report.sh tells
# an option's value from a log with it, and the help test checks the
# program's own table against it.
/^-/ {
  n = split($0, forms, ", ")
  value = (forms[n] ~ / [^[]/) ? 1 : 0
  for (i = 1; i <= n; ++i) {
    split(forms[i], words, " ")
    print words[1], value
  }
}
