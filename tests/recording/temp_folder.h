// A fresh folder under /tmp for one test, removed with everything in it afterwards.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavrel::test {

// Owns one folder for the life of the object: the constructor makes it, File builds paths inside
// it, and the destructor lists and deletes the entries before the folder itself.
class TempFolder {
  public:
    TempFolder() {
        // mkdtemp writes the unique name over the X's, so this must be a writable array.
        char name[] = "/tmp/tavrel-files-XXXXXX";
        path_ = mkdtemp(name) != nullptr ? name : "";
    }
    // A copy would delete the same folder a second time.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        // rmdir takes only an empty folder, so the files go first.
        for (const std::string& entry : Entries()) ::unlink((path_ + "/" + entry).c_str());
        ::rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

    // The names in the folder, hidden ones included, in no set order.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(path_.c_str())) {
            while (const dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            closedir(d);
        }
        return names;
    }

  private:
    std::string path_;
};

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteWhole(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before a test reopens the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace tavrel::test
