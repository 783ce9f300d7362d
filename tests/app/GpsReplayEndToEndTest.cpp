// Tracks that gpsbabel makes from GPX written here, replayed by the host's track reader and
// location service through IGPSEvents into the library: the operating system's source
// turns every report into a fix and the hub hands it, on the application thread, to every
// listener in order.
#include "app/HandleRegistry.h"
#include "app/TestApplication.h"
#include "app/com/GPSEvents.h"
#include "gps/GpsHub.h"
#include "gps/HostLocationControl.h"
#include "gps/SystemGpsSource.h"
#include "host/GpsTrack.h"
#include "host/LocationService.h"
#include "support/GpsRecording.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace gpsreplaytest {

// The host side of the location service: the replaying service and the listener's handle.
class ReplayLocation : public HostLocationControl {
public:
    explicit ReplayLocation(host::LocationService& service)
        : m_service(service)
    {
    }
    void start() override { m_service.start(); }
    void stop() override { m_service.stop(); }
    void setListener(HostLocationListener* listener) override
    {
        m_service.setListener(m_registration.reset(listener, HandleRegistry::Kind::LocationListener));
    }

private:
    host::LocationService& m_service;
    HandleRegistration m_registration;
};

struct Reference {
    double latitude;
    double longitude;
};

class GpsReplayTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!onPath("gpsbabel"))
            GTEST_SKIP() << "gpsbabel is not installed";
        char pattern[] = "/tmp/kestrun-gps-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        std::ofstream(m_folder + "/drive.gpx") << gpx();
    }
    void TearDown() override
    {
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }

    // Six points of a drive with times, courses and speeds (metres per second).
    static std::string gpx()
    {
        std::ostringstream out;
        out << "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"test\" "
               "xmlns=\"http://www.topografix.com/GPX/1/0\"><trk><trkseg>\n";
        for (int i = 0; i < 6; ++i) {
            char point[400];
            std::snprintf(point, sizeof point,
                "<trkpt lat=\"%.6f\" lon=\"%.6f\"><ele>%d</ele><time>2024-05-01T10:00:%02dZ</time>"
                "<course>%d</course><speed>%.1f</speed><fix>3d</fix><sat>8</sat><hdop>1.2</hdop></trkpt>\n",
                52.5 + i * 0.0011, 13.4 + i * 0.0017, 40 + i, i * 10, 40 + i, 12.5 + i * 0.5);
            out << point;
        }
        out << "</trkseg></trk></gpx>\n";
        return out.str();
    }

    std::string path(const std::string& name) const { return m_folder + "/" + name; }

    void babel(const std::string& arguments)
    {
        ASSERT_EQ(run("gpsbabel " + arguments + " 2>/dev/null"), 0) << arguments;
    }

    // gpsbabel's own reading of a track file: latitude and longitude of each point.
    std::vector<Reference> unicsv(const std::string& format, const std::string& file)
    {
        const std::string csv = file + ".csv";
        babel("-t -i " + format + " -f " + quote(file) + " -o unicsv -F " + quote(csv));
        std::ifstream in(csv);
        std::string line;
        std::getline(in, line);
        std::vector<Reference> out;
        while (std::getline(in, line)) {
            Reference r{};
            if (std::sscanf(line.c_str(), "%*d,%lf,%lf", &r.latitude, &r.longitude) == 2)
                out.push_back(r);
        }
        return out;
    }

    // Replays the file through the library and returns what each of two listeners got.
    void replay(const std::string& file, std::vector<GpsFix>& first, std::vector<GpsFix>& second,
        std::vector<host::GpsFix>& track)
    {
        std::string error;
        ASSERT_TRUE(host::loadGpsTrack(file, track, error)) << error;
        // Both objects start with one reference, ours; the service takes one of the events.
        auto* events = new GPSEvents;
        auto* service = new host::LocationService(events, track, 1000);
        events->Release();
        {
            ReplayLocation location(*service);
            SystemGpsSource source;
            source.setLocationService(&location);
            GpsHub hub;
            gpstest::RecordingListener a("first"), b("second");
            RecordingWindow window(m_log, "map");
            a.onStatus = [&](const std::string& text) {
                // The host's status 0 at the end of the track.
                if (text == "No connection to GPS receiver." && a.positions().size() > 1)
                    window.close();
            };
            hub.addListener(&a, os::String(), 0xFFFFFFFF, false);
            hub.addListener(&b, os::String(), 0x1, false);
            hub.attach();
            hub.start(&source);
            m_app.runModal(&window);
            hub.detach();
            source.setLocationService(nullptr);
            for (const GpsFix& fix : a.positions())
                if (!(fix.flags & GpsFix::NoPosition))
                    first.push_back(fix);
            for (const GpsFix& fix : b.positions())
                if (!(fix.flags & GpsFix::NoPosition))
                    second.push_back(fix);
            std::string statuses;
            for (const gpstest::RecordedCall& call : a.calls)
                if (call.kind == 's')
                    statuses += call.status + "|";
            // The host's status 0 at the end (earlier statuses may be coalesced by the hub).
            EXPECT_EQ(statuses.substr(statuses.size() - 31), "No connection to GPS receiver.|") << statuses;
        }
        service->Release();
    }

    void expectMatches(const std::vector<GpsFix>& fixes, const std::vector<host::GpsFix>& track,
        const std::vector<Reference>& reference, double tolerance)
    {
        ASSERT_EQ(fixes.size(), track.size());
        ASSERT_EQ(fixes.size(), reference.size());
        for (size_t i = 0; i < fixes.size(); ++i) {
            EXPECT_NEAR(fixes[i].latitude, reference[i].latitude, tolerance) << i;
            EXPECT_NEAR(fixes[i].longitude, reference[i].longitude, tolerance) << i;
            ASSERT_TRUE(fixes[i].has(GpsFix::PositionValid | GpsFix::SpeedValid | GpsFix::TimeValid)) << i;
            // The file's speed, in km/h.
            EXPECT_NEAR(fixes[i].speed, float(track[i].speed * 3.6), 1e-3) << i;
            if (i > 0) {
                EXPECT_GE(os::DateTime::compare(fixes[i].time, fixes[i - 1].time), 0) << i;
            }
        }
    }

    FakeHost m_host;
    HostScope m_scope{m_host};
    TestApplication m_app;
    std::vector<std::string> m_log;
    std::string m_folder;
};

TEST_F(GpsReplayTest, InterpolatedNmeaReachesEveryListenerInOrder)
{
    babel("-i gpx -f " + quote(path("drive.gpx")) + " -x interpolate,time=1 -o nmea -F " + quote(path("drive.nmea")));
    std::vector<GpsFix> first, second;
    std::vector<host::GpsFix> track;
    replay(path("drive.nmea"), first, second, track);
    EXPECT_EQ(track.size(), 51u);
    // gpsbabel's reading of the same filter on the GPX; NMEA keeps thousandths of a minute.
    babel("-i gpx -f " + quote(path("drive.gpx")) + " -x interpolate,time=1 -o gpx -F " +
        quote(path("interpolated.gpx")));
    const std::vector<Reference> reference = unicsv("gpx", path("interpolated.gpx"));
    expectMatches(first, track, reference, 1.0 / 60000 + 1e-6);
    EXPECT_EQ(second.size(), first.size());
    for (size_t i = 0; i < std::min(first.size(), second.size()); ++i)
        EXPECT_EQ(second[i].longitude, first[i].longitude) << i;
    // The ellipsoidal height is GGA's altitude plus the geoid separation, which gpsbabel
    // writes as 0.
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first[0].has(GpsFix::AltitudeValid | GpsFix::VerticalAccuracyValid));
    EXPECT_NEAR(first[0].altitude, 40.0f, 1e-3);
}

TEST_F(GpsReplayTest, FakeTimedGpxReachesEveryListenerInOrder)
{
    babel("-i gpx -f " + quote(path("drive.gpx")) + " -x track,faketime=f20240501100000+5 -o gpx -F " +
        quote(path("faked.gpx")));
    std::vector<GpsFix> first, second;
    std::vector<host::GpsFix> track;
    replay(path("faked.gpx"), first, second, track);
    EXPECT_EQ(track.size(), 6u);
    const std::vector<Reference> reference = unicsv("gpx", path("faked.gpx"));
    expectMatches(first, track, reference, 4e-6);
    ASSERT_EQ(first.size(), 6u);
    // faketime restamped the points five seconds apart.
    EXPECT_EQ(os::DateTime::secondsBetween(first[5].time, first[0].time), 25);
    EXPECT_EQ(second.size(), first.size());
}

}  // namespace gpsreplaytest
