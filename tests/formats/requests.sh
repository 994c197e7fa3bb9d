#!/bin/sh
# The same requests to a server on loopback: $1 is its base URL.
base=$1
for p in / /docs/page.html /missing.html "/search?q=tarnwell&page=2" /old /broken /forbidden /missing.html \
         "/images/a%20b.png" /missing.html /broken "/docs/page.html?x=1" /favicon.ico /wp-login.php /old; do
  curl -s -o /dev/null -H "Host: www.example.test" -A "Mozilla/5.0 (X11; Linux x86_64) Fixture/1.0" \
    -e "http://www.example.test/docs/page.html" "$base$p"
done
curl -s -o /dev/null -X POST -H "Host: www.example.test" -A "curl/8" "$base/forbidden"
curl -s -o /dev/null -H "Host: other.example.test" -A "curl/8" "$base/missing.html"
