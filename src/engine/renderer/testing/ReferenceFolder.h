#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/filesystem/testing/PakTestTools.h"

namespace Renderer::Test {

// A scratch folder for the files a live test hands to a numpy reference, and the run of that
// reference inside it. The folder goes with the object.
class ReferenceFolder {
public:
    explicit ReferenceFolder(const std::string& prefix)
    {
        std::string name = "/tmp/" + prefix + "XXXXXX";
        if (mkdtemp(name.data()))
            m_folder = name;
        EXPECT_FALSE(m_folder.empty()) << "no scratch folder for " << prefix;
    }
    ~ReferenceFolder()
    {
        if (!m_folder.empty())
            FS::Test::RunCommand("rm -rf " + FS::Test::Quote(m_folder));
    }
    ReferenceFolder(const ReferenceFolder&) = delete;
    ReferenceFolder& operator=(const ReferenceFolder&) = delete;

    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    // The output of a script of the source tree, run in the folder; a failed run fails the test.
    std::string Run(const std::string& script, const std::string& arguments) const
    {
        int status = -1;
        std::string output = FS::Test::RunCommand("cd " + FS::Test::Quote(m_folder) + " && /usr/bin/python3 "
                + FS::Test::Quote(std::string(VEXMOR_SOURCE_DIR) + "/" + script) + " " + arguments + " 2>&1",
            &status);
        EXPECT_EQ(status, 0) << script << " " << arguments << "\n" << output;
        return output;
    }

private:
    std::string m_folder;
};

} // namespace Renderer::Test
