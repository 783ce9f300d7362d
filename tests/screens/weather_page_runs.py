#!/usr/bin/python3
"""The weather page through the real program: a headless run on a fresh device root whose
weather server setting names the loopback weather server (tests/services/online_peer.py)
taps the map's weather button, waits for the page, and taps its More cell. The server must
have been asked once for the forecast, and the host must have been handed the provider's
page of the forecast's city: python3's urllib.parse reads it as https, a host under
".invalid", the path "/weather/<city id>/" and the query "ref=kestrun". A second run over
a forecast without city id opens the provider's home page ("/" and no query), and a third,
turned to landscape before the tap and with the "WeatherReferenceUrl" setting naming another
site, finds the More cell in the forecast column at the right and opens that site's page.
The three runs go at the same time.
"""

import argparse
import concurrent.futures
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
from urllib.parse import parse_qs, urlsplit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import run, set_setting  # noqa: E402

# Where the portrait map of a fresh root shows its weather button, and the weather page
# its More cell.
WEATHER_BUTTON = (378, 27)
MORE_CELL = (425, 770)
# The More cell after a turn to landscape.
MORE_CELL_LANDSCAPE = (670, 436)
# Each tap waits for what it needs on the screen, never for a fixed time: the map drawn (its
# menu button); the page shown with the forecast in (the top bar of the first digit of the
# pressure, which reads "-" until the forecast came, and the More cell's cloud), since the
# More cell opens the page of the forecast's city; after a turn, the cloud where the
# landscape page has its More cell.
MAP_SHOWN = "colour 27 771 1 1 194373"
FORECAST_SHOWN = "colour 180 85 6 2 1c232c"
MORE_SHOWN = "colour %d %d 1 1 a8b4c2" % MORE_CELL
MORE_SHOWN_LANDSCAPE = "colour %d %d 1 1 a8b4c2" % MORE_CELL_LANDSCAPE


def forecast_routes(city_id):
    """Four periods a day for six days from the coming hour, as the weather server sends them."""
    now = datetime.datetime.now(datetime.timezone.utc).replace(minute=0, second=0, microsecond=0)
    first = now + datetime.timedelta(hours=1)
    periods = []
    for i in range(24):
        t = first + datetime.timedelta(hours=6 * i)
        periods.append({"time": t.strftime("%Y-%m-%dT%H:00:00Z"), "a": (i + 2) % 4, "temperature": i % 9 - 2,
                        "pressure": 1010 + i % 5, "wind": 2 + i % 4, "direction": 45 * (i % 8),
                        "cloud": 10 * (i % 10)})
    weather = {"version": 3, "name1049": "", "name": "Kestrel", "lon": 11.51, "lat": 48.106, "placeId": city_id,
               "periods": periods}
    return {"/cgi-bin/meteo.fcgi": [{"weather": weather}]}


def opened_urls(output):
    return [line.split("Open URL: ", 1)[1].strip() for line in output.splitlines() if "Open URL: " in line]


def weather_run(args, fresh, work, name, city_id, turn=False, site=None):
    """Failure texts of one run over a forecast with the city id, the page turned to
    landscape before the tap when turn is set, and the provider's site set when given."""
    failures = []
    peer_dir = os.path.join(work, name + "-peer")
    os.makedirs(peer_dir)
    with open(os.path.join(peer_dir, "routes.json"), "w") as f:
        json.dump(forecast_routes(city_id), f)
    peer_script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "services", "online_peer.py")
    peer = subprocess.Popen([sys.executable, peer_script, peer_dir], stdout=subprocess.PIPE, text=True)
    try:
        port = peer.stdout.readline().strip()
        root = os.path.join(work, name)
        shutil.copytree(fresh, root, symlinks=True)
        set_setting(root, "WeatherServerUrl", "http://127.0.0.1:" + port)
        set_setting(root, "AutoWeatherUpdate", "1")
        if site:
            set_setting(root, "WeatherReferenceUrl", site)
        events = os.path.join(work, name + ".txt")
        with open(events, "w") as f:
            lines = [MAP_SHOWN, "tap %d %d" % WEATHER_BUTTON, FORECAST_SHOWN, MORE_SHOWN]
            lines += ["turn", MORE_SHOWN_LANDSCAPE, "tap %d %d" % MORE_CELL_LANDSCAPE] if turn else \
                ["tap %d %d" % MORE_CELL]
            f.write("\n".join(lines + ["wait 800"]) + "\n")
        shot = os.path.join(work, name + ".png")
        made = run([args.host, "--headless", "--root", root, "--events", events, "--screenshot", shot], timeout=300)
        if made.returncode != 3:
            return ["%s: exit %d %s" % (name, made.returncode, (made.stdout + made.stderr)[-400:])]
        # The host goes on after a wait that timed out: the tap after it may have missed.
        missed = [line for line in made.stderr.splitlines() if "event script line" in line]
        if missed:
            failures.append("%s: %s (screenshot %s)" % (name, "; ".join(missed), shot))
        with open(os.path.join(peer_dir, "log.jsonl")) as f:
            log = [json.loads(line) for line in f]
        asked = [entry for entry in log if entry["path"] == "/cgi-bin/meteo.fcgi"]
        if not asked:
            failures.append("%s: the weather server was not asked" % name)
        urls = opened_urls(made.stdout)
        if len(urls) != 1:
            failures.append("%s: the host was handed %s (screenshot %s)" % (name, urls, shot))
            return failures
        url = urlsplit(urls[0])
        path = "/weather/%d/" % city_id if city_id else "/"
        query = {"ref": ["kestrun"]} if city_id else {}
        expected = urlsplit(site) if site else None
        if url.scheme != "https" or not url.hostname.endswith(".invalid") or (
                expected and url.hostname != expected.hostname):
            failures.append("%s: %s is not the provider's site" % (name, urls[0]))
        if url.path != path or parse_qs(url.query) != query or url.fragment:
            failures.append("%s: %s has not the path %s and query %s" % (name, urls[0], path, query))
    finally:
        peer.terminate()
        peer.wait()
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="kestrun-weather-")
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3:
            print(made.stdout + made.stderr)
            return 1
        # The three runs, each with its own server and its own copy of the root, mostly
        # wait on the program: they go at the same time.
        runs = (("city", 7311, False, None), ("no-city", 0, False, None),
                ("landscape", 7311, True, "https://meteo.example.invalid/"))
        with concurrent.futures.ThreadPoolExecutor(len(runs)) as pool:
            for found in pool.map(lambda r: weather_run(args, fresh, work, r[0], r[1], turn=r[2], site=r[3]), runs):
                failures += found
    finally:
        if failures:
            print("\n".join(failures))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
