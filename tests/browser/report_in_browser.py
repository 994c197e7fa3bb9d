#!/usr/bin/env python3
"""Opens report pages in a real browser (headless Chromium) and checks them
through the DOM the browser built: a page made from a log of hostile URLs
must run no script, keep one link per row, and link every row to the target
expected of its URL; and that the layout holds: at 390 px every table and
the chart fit or scroll in their own box, at 1280 px no cell (a 622-character
referrer) pushes the hits column off the screen, and the lists of what
changed, with a long URL and their sparklines, fit at 390 px. Also saves a screenshot of
the bundled sample's report.

Exit status: 0 passed, 1 failed, 77 skipped (no Chromium on the PATH and
TARNWELL_REQUIRE_BROWSER not set).
"""

import argparse
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

SKIP = 77

# URLs as a server would log them in the request target (no blanks), with
# what each must become: the URL itself, or "./" before it when following
# it could run something or lead to another host.
HOSTILE = [
    ("/index.html", False),
    ("http://example.com/fine", False),
    ("HTTPS://example.com/fine?a=1&b=2", False),
    ("/<script>document.documentElement.setAttribute('data-pwned','script')</script>", False),
    ("/\\\"><img/src=x/onerror=document.documentElement.setAttribute('data-pwned','img')>", True),
    ("/'onmouseover='alert(1)'", False),
    ("/\\\"autofocus/onfocus=\\\"alert(1)", True),
    ("javascript:document.documentElement.setAttribute('data-pwned','js')", True),
    ("JaVaScRiPt:alert(1)", True),
    ("\tjavascript:alert(1)", True),
    ("java\tscript:alert(1)", True),
    ("\x01\x02javascript:alert(1)", True),
    ("data:text/html,<script>alert(1)</script>", True),
    ("DATA:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==", True),
    ("vbscript:msgbox(1)", True),
    ("&#106;avascript:alert(1)", False),
    ("javascript&colon;alert(1)", False),
    ("&lt;script&gt;alert(1)&lt;/script&gt;", False),
    ("/%3Cscript%3Ealert(1)%3C/script%3E", False),
    ("//evil.example/x", True),
    ("/\\evil.example/x", True),
    ("\\\\evil.example/x", True),
    ("/\t/evil.example/x", True),
]


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def chromium_command(chromium, profile):
    command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + profile]
    # Chromium will not start as root with its sandbox; users run it without.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.append("--no-sandbox")
    return command


def log_line(url, status=404):
    """A Combined line requesting `url`, which is written as logged: a quote
    in it already escaped as the server escapes it."""
    return ('203.0.113.7 - - [22/Dec/2026:10:00:00 +0000] "GET %s HTTP/1.1" %d 10 "-" "probe"\n'
            % (url, status))


class Dom(html.parser.HTMLParser):
    """The elements of the serialized DOM that the checks look at."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.scripts = 0
        self.handlers = []
        self.root_attrs = {}
        self.csp = None
        self.bases = []
        self.rows = []          # per body row: list of (href, text) links
        self._in_tbody = 0
        self._in_statuses = False
        self._link = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        for name in attrs:
            if name.lower().startswith("on"):
                self.handlers.append((tag, name))
        if tag == "html":
            self.root_attrs = attrs
        elif tag == "script":
            self.scripts += 1
        elif tag == "meta" and attrs.get("http-equiv", "").lower() == "content-security-policy":
            self.csp = attrs.get("content", "")
        elif tag == "base":
            self.bases.append(attrs.get("href"))
        elif tag == "table" and "tw-statuses" in attrs.get("class", ""):
            self._in_statuses = True  # the summary by status, not a table of URLs
        elif tag == "tbody" and not self._in_statuses:
            self._in_tbody += 1
        elif tag == "tr" and self._in_tbody:
            self.rows.append([])
        elif tag == "a" and self._in_tbody and self.rows:
            self._link = [attrs.get("href"), ""]

    def handle_endtag(self, tag):
        if tag == "table":
            self._in_statuses = False
        elif tag == "tbody" and self._in_tbody:
            self._in_tbody -= 1
        elif tag == "a" and self._link is not None:
            self.rows[-1].append(tuple(self._link))
            self._link = None

    def handle_data(self, data):
        if self._link is not None:
            self._link[1] += data


def dump_dom(chromium, page, log=None):
    """The DOM Chromium built of the page; with `log` a list, the lines of
    its console and its own log (where it tells of what a content security
    policy refused) are added to it."""
    with tempfile.TemporaryDirectory() as profile:
        command = chromium_command(chromium, profile) + ["--virtual-time-budget=3000", "--dump-dom",
                                                          "file://" + page]
        if log is not None:
            command[1:1] = ["--enable-logging=stderr", "--v=0"]
        done = subprocess.run(command, capture_output=True, timeout=120, check=False)
    if done.returncode != 0:
        raise RuntimeError("chromium failed: " + done.stderr.decode(errors="replace")[-2000:])
    if log is not None:
        log.extend(done.stderr.decode(errors="replace").splitlines())
    return done.stdout.decode("utf-8", errors="replace")


def check_sample_page(chromium, sample):
    """The sample's page as the browser builds it: the contents link to
    tables that are there, the chart by day is drawn with a title per bar,
    no script is there, and the browser refused nothing under the page's
    policy."""
    failures = []
    log = []
    dom = dump_dom(chromium, sample, log)
    if "<script" in dom:
        failures.append("the sample's page holds a script")
    nav = re.search(r'<nav aria-label="Tables">(.*?)</nav>', dom, re.S)
    if nav is None:
        failures.append("the sample's page has no contents")
    else:
        for target in re.findall(r'href="#([^"]+)"', nav.group(1)):
            if ('id="%s"' % target) not in dom:
                failures.append("the contents link to #%s, which is not on the page" % target)
    svg = re.search(r"<svg[^>]*>(.*?)</svg>", dom, re.S)
    if svg is None or "<rect" not in svg.group(1) or "<title>" not in svg.group(1):
        failures.append("the chart by day is not drawn with a title per bar")
    refused = [line for line in log if "Content Security Policy" in line or "Refused to" in line]
    if refused:
        failures.append("the browser refused something under the page's policy: " + refused[0])
    return failures


def resolve_in_browser(chromium, work, hrefs, base=None):
    """The absolute URL that the browser makes of each link target, from a
    page of our own in the report's folder (the report runs no script),
    with the report's base when it has one."""
    probe = os.path.join(work, "resolve.html")
    targets = json.dumps(hrefs).replace("<", "\\u003c")
    base_element = "<base href='%s'>" % html.escape(base, quote=True) if base else ""
    with open(probe, "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE html><html><head>" + base_element + "</head><body><pre id='out'></pre><script>"
                "var out = []; for (var h of " + targets + ") {"
                " var a = document.createElement('a'); a.href = h; out.push(a.href); }"
                " document.getElementById('out').textContent = JSON.stringify(out);"
                "</script></body></html>")
    dom = dump_dom(chromium, probe)
    start = dom.index("<pre id=\"out\">") + len("<pre id=\"out\">")
    return json.loads(html.unescape(dom[start:dom.index("</pre>", start)]))


def screenshot(chromium, page, out):
    with tempfile.TemporaryDirectory() as profile:
        command = chromium_command(chromium, profile) + ["--hide-scrollbars", "--window-size=1200,900",
                                                          "--screenshot=" + out, "file://" + page]
        subprocess.run(command, capture_output=True, timeout=120, check=True)
    with open(out, "rb") as f:
        if f.read(8) != b"\x89PNG\r\n\x1a\n":
            raise RuntimeError("no PNG screenshot at " + out)


# Measures the page as laid out: each table and chart must fit the
# window, or scroll inside a box of its own that fits; the hits column of
# every table must end within the window.
LAYOUT_PROBE = """<script>
(function () {
  var out = [], width = window.innerWidth;
  // What a reader can open is measured open.
  document.querySelectorAll("details").forEach(function (d) { d.open = true; });
  function scroller(el) {
    for (var p = el.parentElement; p; p = p.parentElement) {
      var x = getComputedStyle(p).overflowX;
      if (x === "auto" || x === "scroll") return p;
    }
    return null;
  }
  function name(el) {
    var c = el.closest("table") && el.closest("table").querySelector("caption");
    return el.tagName.toLowerCase() + (c ? " '" + c.textContent.slice(0, 60) + "'" : "")
        + (el.className && el.className.baseVal === undefined ? "." + el.className : "");
  }
  document.querySelectorAll("table, svg").forEach(function (el) {
    var box = scroller(el) || el;
    var right = box.getBoundingClientRect().right;
    if (right > width + 0.5) out.push(name(el) + " ends at " + Math.round(right) + " px");
  });
  // On a narrow screen a table may scroll in its box; on a wide one its
  // hits must be in sight.
  if (width >= 1280) document.querySelectorAll("table").forEach(function (t) {
    var heads = t.querySelectorAll("thead th, tr:first-child th");
    var hits = null;
    heads.forEach(function (th) { if (/^Hits/.test(th.textContent.trim())) hits = th; });
    if (hits === null) return;
    var box = scroller(t);
    var limit = box ? box.getBoundingClientRect().right : width;
    if (hits.getBoundingClientRect().right > Math.min(limit, width) + 0.5)
      out.push(name(t) + ": its hits column ends at " + Math.round(hits.getBoundingClientRect().right) + " px");
  });
  if (document.documentElement.scrollWidth > width + 0.5)
    out.push("the page is " + document.documentElement.scrollWidth + " px wide");
  var pre = document.createElement("pre");
  pre.id = "tw-layout";
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
})();
</script>"""


def layout_faults(chromium, page, width):
    """What overflows on `page` in a window `width` px wide, as the
    browser lays it out: the page is copied beside itself with its policy
    taken out and a probe script added, which changes nothing of its
    layout."""
    with open(page, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r'<meta http-equiv="Content-Security-Policy"[^>]*>', "", text)
    text = text.replace("</body>", LAYOUT_PROBE + "</body>", 1)
    probe = page + ".layout-%d.html" % width
    with open(probe, "w", encoding="utf-8") as f:
        f.write(text)
    with tempfile.TemporaryDirectory() as profile:
        command = chromium_command(chromium, profile) + ["--hide-scrollbars", "--window-size=%d,900" % width,
                                                          "--virtual-time-budget=3000", "--dump-dom",
                                                          "file://" + probe]
        done = subprocess.run(command, capture_output=True, timeout=120, check=False)
    dom = done.stdout.decode("utf-8", errors="replace")
    found = re.search(r'<pre id="tw-layout">(.*?)</pre>', dom, re.S)
    if found is None:
        return ["the layout probe did not run on %s at %d px" % (os.path.basename(page), width)]
    return ["at %d px, %s: %s" % (width, os.path.basename(page), fault)
            for fault in json.loads(html.unescape(found.group(1)))]


# A spam referrer as found on a real log: one long word, no break point.
LONG_REFERRER = "http://spam.example/" + "x" * 602


def check_layout(chromium, tarnwell, work, sample_page):
    """The sample's page and a page of referrers, one of them 622
    characters with no break point: at 390 px every table and the chart fit
    or scroll in their own box; at 1280 px the hits column stays on the
    screen."""
    assert len(LONG_REFERRER) == 622
    log = os.path.join(work, "long-referrer.log")
    with open(log, "w", encoding="latin-1", newline="") as f:
        f.write(log_line("/broken").replace('"-"', '"%s"' % LONG_REFERRER, 1) * 3)
        f.write(log_line("/broken").replace('"-"', '"http://other.example/page"', 1) * 2)
        f.write(log_line("/" + "y" * 300, 500))
    page = os.path.join(work, "long-referrer.html")
    subprocess.run([tarnwell, "-q", "--no-state", "--referrers", "-o", page, log], check=True)
    failures = []
    for width in (390, 1280):
        for checked in (sample_page, page):
            failures += layout_faults(chromium, checked, width)
    return failures


def check_history_layout(chromium, tarnwell, work):
    """A page whose three lists of what changed (New failures, Rising, Gone
    quiet) each have rows, one of a 300-character URL with no break point:
    at 390 px each list and its sparklines fit or scroll in their own box."""
    log = os.path.join(work, "history.log")
    long_url = "/" + "z" * 299
    with open(log, "w", encoding="latin-1", newline="") as f:
        f.write(log_line("/was-down", 503).replace("22/Dec/2026", "10/Dec/2026") * 5)
        f.write(log_line(long_url) * 6)
        f.write(log_line("/new-broken.html", 500))
    page = os.path.join(work, "history.html")
    state = os.path.join(work, "history.state")
    for stale in (state, state + ".bak"):
        if os.path.exists(stale):
            os.remove(stale)
    subprocess.run([tarnwell, "-q", "--history", "-s", state, "-o", page, log], check=True, stderr=subprocess.DEVNULL)
    with open(page, encoding="utf-8") as f:
        text = f.read()
    failures = []
    lists = len(re.findall(r'<table class="tw-statuses tw-history">', text))
    if lists != 3:
        failures.append("the history's page has %d lists with rows, not 3" % lists)
    if text.count("<title>") < 1 + 3 * 14:
        failures.append("the history's sparklines have fewer bars with a title than 14 a row")
    return failures + layout_faults(chromium, page, 390)


def check_site(chromium, tarnwell, work):
    """With --site and --by-vhost, every link of the hostile URLs resolves on
    that site, and hostile host names run nothing either."""
    site = "https://site.example"
    log = os.path.join(work, "hostile-vhosts.log")
    hosts = ["www.example", "<img/src=x/onerror=document.documentElement.setAttribute('data-pwned','host')>"]
    with open(log, "w", encoding="latin-1", newline="") as f:
        for i, (url, _) in enumerate(HOSTILE):
            f.write(hosts[i % 2] + " " + log_line(url))
    page = os.path.join(work, "site.html")
    subprocess.run([tarnwell, "-q", "--no-state", "--site", site, "--by-vhost", "-o", page, log], check=True)
    dom = Dom()
    dom.feed(dump_dom(chromium, page))
    failures = []
    if dom.scripts or dom.handlers or "data-pwned" in dom.root_attrs:
        failures.append("with --site, markup or script got into the page")
    if dom.bases != [site + "/"]:
        failures.append("the page's bases are %r, not the site" % dom.bases)
    if dom.csp is None or ("base-uri %s/;" % site) not in dom.csp or "default-src 'none'" not in dom.csp:
        failures.append("the policy %r does not allow exactly the site as base" % dom.csp)
    if len(dom.rows) != 3 * len(HOSTILE):
        failures.append("with --by-vhost, %d rows, not %d (the failures', the all table and the hosts')"
                        % (len(dom.rows), 3 * len(HOSTILE)))
    hrefs = [row[0][0] for row in dom.rows if len(row) == 1]
    for href, target in zip(hrefs, resolve_in_browser(chromium, work, hrefs, site + "/")):
        absolute = urllib.parse.urlsplit(href).scheme.lower() in ("http", "https")
        resolved = urllib.parse.urlsplit(target)
        if not absolute and (resolved.scheme, resolved.netloc) != ("https", "site.example"):
            failures.append("with --site, link %r resolves to %r, off the site" % (href, target))
    return failures


def check_referrers(chromium, tarnwell, work):
    """The hostile URLs as the referrers of a broken link, in the referrer
    plug-in's table (--referrers): no script runs, and every link is the
    referrer, made relative where it would run something or lead to
    another host, as the error table's links are."""
    log = os.path.join(work, "referrers.log")
    with open(log, "w", encoding="latin-1", newline="") as f:
        for i, (referrer, _) in enumerate(HOSTILE):
            # Written as logged, as the URLs are: quotes already escaped.
            f.write(log_line("/broken%d" % i).replace('"-"', '"%s"' % referrer, 1) * (i + 1))
    page = os.path.join(work, "referrers.html")
    subprocess.run([tarnwell, "-q", "--no-state", "--referrers", "--no-all-table", "-o", page, log], check=True)
    dom = Dom()
    dom.feed(dump_dom(chromium, page))
    failures = []
    if dom.scripts or dom.handlers or "data-pwned" in dom.root_attrs:
        failures.append("the referrer table let markup through: %d scripts, handlers %r, root %r"
                        % (dom.scripts, dom.handlers[:3], dom.root_attrs))
    hrefs = [link[0] for row in dom.rows for link in row if not link[0].startswith("/broken")]
    for href, target in zip(hrefs, resolve_in_browser(chromium, work, hrefs)):
        scheme = urllib.parse.urlsplit(target).scheme.lower()
        if scheme not in ("file", "http", "https"):
            failures.append("a referrer link %r resolves to %r" % (href, target))
    if len(hrefs) != len(HOSTILE):
        failures.append("the referrer table has %d referrer links, not %d" % (len(hrefs), len(HOSTILE)))
    return failures


def check_hostile(chromium, tarnwell, work):
    log = os.path.join(work, "hostile.log")
    with open(log, "w", encoding="latin-1", newline="") as f:
        # URL i is logged i + 1 times, so the rows come in a known order.
        for i, (url, _) in enumerate(HOSTILE):
            f.write(log_line(url) * (i + 1))
    page = os.path.join(work, "hostile.html")
    subprocess.run([tarnwell, "-q", "--no-state", "-o", page, log], check=True)
    dom = Dom()
    dom.feed(dump_dom(chromium, page))

    failures = []
    if dom.scripts:
        failures.append("%d script elements in the DOM" % dom.scripts)
    if dom.handlers:
        failures.append("event handler attributes in the DOM: %r" % dom.handlers[:5])
    if "data-pwned" in dom.root_attrs:
        failures.append("a script ran: data-pwned=%r" % dom.root_attrs["data-pwned"])
    if dom.csp is None or "default-src 'none'" not in dom.csp:
        failures.append("no content security policy that forbids scripts")
    # Highest count first, in the failures' table and again in that of all
    # requests (every line is a 404).
    expected = list(reversed(HOSTILE)) * 2
    if len(dom.rows) != len(expected):
        failures.append("%d rows, %d expected" % (len(dom.rows), len(expected)))
    base = "file://" + page
    for row, (url, relative) in zip(dom.rows, expected):
        if len(row) != 1:
            failures.append("row of %r has %d links" % (url, len(row)))
            continue
        href, text = row[0]
        want = ("./" if relative else "") + url
        if href != want:
            failures.append("link of %r goes to %r, not %r" % (url, href, want))
        if text != url:
            failures.append("link of %r reads %r" % (url, text))
        scheme = urllib.parse.urlsplit(urllib.parse.urljoin(base, href.strip())).scheme.lower()
        if scheme not in ("file", "http", "https"):
            failures.append("link of %r resolves to a %r target" % (url, scheme))
    # Where the browser itself resolves each target (it reads a backslash
    # as a slash): only a logged absolute http(s) URL may leave the page's
    # own host.
    hrefs = [row[0][0] for row in dom.rows if len(row) == 1]
    for href, target in zip(hrefs, resolve_in_browser(chromium, work, hrefs)):
        absolute = urllib.parse.urlsplit(href).scheme.lower() in ("http", "https")
        resolved = urllib.parse.urlsplit(target)
        if not absolute and (resolved.scheme != "file" or resolved.netloc not in ("", "localhost")):
            failures.append("link %r resolves to %r, away from the page" % (href, target))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarnwell", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--screenshot", required=True)
    args = parser.parse_args()

    chromium = find_chromium()
    if chromium is None:
        if os.environ.get("TARNWELL_REQUIRE_BROWSER"):
            print("FAILED: no Chromium on the PATH, and TARNWELL_REQUIRE_BROWSER is set")
            return 1
        print("SKIPPED: no Chromium on the PATH (install chromium to run this test)")
        return SKIP

    os.makedirs(args.work, exist_ok=True)
    failures = check_hostile(chromium, args.tarnwell, args.work)
    failures += check_site(chromium, args.tarnwell, args.work)
    failures += check_referrers(chromium, args.tarnwell, args.work)
    # The sample as report.sh shows it: a first run on a state of its own,
    # so the page has the all-runs figures too.
    sample = os.path.join(args.work, "sample.html")
    state = os.path.join(args.work, "sample.state")
    for stale in (state, state + ".bak"):
        if os.path.exists(stale):
            os.remove(stale)
    subprocess.run([args.tarnwell, "-q", "-s", state, "-o", sample, args.sample], check=True,
                   stderr=subprocess.DEVNULL)
    screenshot(chromium, sample, args.screenshot)
    failures += check_sample_page(chromium, sample)
    failures += check_layout(chromium, args.tarnwell, args.work, sample)
    failures += check_history_layout(chromium, args.tarnwell, args.work)
    for failure in failures:
        print("FAILED:", failure)
    if failures:
        return 1
    print("passed: %d hostile URLs, no script ran, every link as expected, also on a --site; screenshot at %s"
          % (len(HOSTILE), args.screenshot))
    return 0


if __name__ == "__main__":
    sys.exit(main())
