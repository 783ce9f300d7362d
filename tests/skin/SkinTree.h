#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

// A skin package written as a folder tree and stored by Info-ZIP ("zip -0 -X"). Each
// picture file holds its own path, so a stream's bytes tell which file it came from.
class SkinTree {
public:
    explicit SkinTree(std::filesystem::path folder)
        : m_folder(std::move(folder))
    {
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }

    // The distinct picture names of the registry's table that every skin must hold.
    static const std::vector<std::string>& requiredNames()
    {
        static const std::vector<std::string> names = [] {
            std::vector<std::string> found;
            std::ifstream table(KESTRUN_SOURCE_DIR "/skin/images/ImageNames.def");
            std::regex line(R"re(^KESTRUN_IMAGE_NAME\(\w+, "([^"]+)", 1\)$)re");
            for (std::string text; std::getline(table, text);) {
                std::smatch match;
                if (std::regex_match(text, match, line)) {
                    std::string name = match[1];
                    for (char& c : name)
                        c = char(std::tolower(uint8_t(c)));
                    if (std::find(found.begin(), found.end(), name) == found.end())
                        found.push_back(name);
                }
            }
            return found;
        }();
        return names;
    }

    // The five root files, a style text of each kind and every required picture in the folder.
    SkinTree& complete(const std::string& layout)
    {
        file("Font.ttf", "regular font");
        file("FontBD.ttf", "bold font");
        for (const char* kind : {"alpha", "search", "other"})
            file(std::string("kbrd_layouts_") + kind + ".dat", kind);
        const std::string sections = "polygons\n1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                                     "polylines\n1 1 0 0 solid 1 000000 0 none none\n"
                                     "points\n1 1 -1 -1 -1 -1 -1 -1 true true none\n";
        file(layout + "/day.skin", "Kestrun Skin Version 1.8\n# day style of " + layout + "\n" + sections);
        file(layout + "/night.skin", "Kestrun Skin Version 1.8\n# night style of " + layout + "\n" + sections);
        for (const std::string& name : requiredNames())
            picture(layout + "/" + name);
        return *this;
    }

    SkinTree& picture(const std::string& path) { return file(path, path); }

    SkinTree& file(const std::string& path, const std::string& bytes)
    {
        std::filesystem::path target = m_folder / path;
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << bytes;
        return *this;
    }

    SkinTree& remove(const std::string& path)
    {
        std::filesystem::remove(m_folder / path);
        return *this;
    }

    // Stores the tree as the package; extra zip options go before the names.
    bool zip(const std::filesystem::path& package, const std::string& options = "-0") const
    {
        std::filesystem::remove(package);
        std::string command = "cd '" + m_folder.string() + "' && zip -q -X -r " + options + " '" + package.string() +
                              "' .";
        return std::system(command.c_str()) == 0;
    }

    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
};
