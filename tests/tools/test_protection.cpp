// Protected streams from the camera to the recording, through the programs alone.
#include <gtest/gtest.h>

#include "support/file_port.h"
#include "tools/program.h"

namespace {

constexpr long kFrames = 75, kKeyFrames = 3;

bool MakeKey(const std::string &path, int bits) {
    return std::system(("openssl genrsa -out '" + path + "' " + std::to_string(bits) + " 2>/dev/null").c_str()) == 0;
}

struct Answer {
    int code;
    std::string out, err;
    long Number(const std::string &key) const { return std::strtol(Last(out, key).c_str(), nullptr, 10); }
};

Answer Call(const std::string &program, const std::vector<std::string> &words) {
    Program run(program, words);
    const int code = run.Wait();
    return {code, run.Out(), run.Err()};
}

/** Plays what a camera sends of a file once. */
Answer PlayCamera(const std::vector<std::string> &camera, std::vector<std::string> player) {
    std::vector<std::string> words = camera;
    words.insert(words.end(), {"tcp://127.0.0.1:0"});
    Program serving("zvcam", words);
    const std::string says = "serves ";
    Soon([&] { return serving.Err().find(says) != std::string::npos && serving.Err().ends_with('\n'); });
    const size_t at = serving.Err().find(says) + says.size();
    player.insert(player.end(),
                  {"--headless", "--stats", "json", serving.Err().substr(at, serving.Err().find('\n', at) - at)});
    const Answer answer = Call("zvplay", player);
    EXPECT_EQ(serving.Wait(), 0) << serving.Err();
    return answer;
}

class ProtectedPrograms : public testing::TestWithParam<const char *> {
 protected:
    std::string At(const char *name) const { return m_folder.At(name); }
    Scratch m_folder;
};

}  // namespace

TEST_P(ProtectedPrograms, AKeyShowsTheStreamAndAPasswordItsRecording) {
    const std::string key = At("key.pem"), other = At("other.pem"), recording = At("a.mp4");
    ASSERT_TRUE(MakeKey(key, 1024) && MakeKey(other, 1024));
    const std::vector<std::string> camera = {"--scramble", "--rsa-key",   key,      "--scramble-file",
                                             "secret",     "--watermark", "Gate 3", MediaPath(GetParam())};
    const Answer live = PlayCamera(camera, {"--rsa-key", key, "--record", recording});
    EXPECT_EQ(live.code, 0) << live.err;
    EXPECT_EQ(live.Number("pictures"), kFrames);
    EXPECT_EQ(live.Number("not_descrambled"), 0);
    const Answer wrong = PlayCamera(camera, {"--rsa-key", other});
    EXPECT_EQ(wrong.code, 5);
    EXPECT_EQ(wrong.Number("not_descrambled"), kKeyFrames);
    EXPECT_NE(wrong.err.find("not for this key"), std::string::npos) << wrong.err;

    const Answer file = Call("zvplay", {"--headless", "--fast", "--stats", "json", "--password", "secret", recording});
    EXPECT_EQ(file.code, 0) << file.err;
    EXPECT_GE(file.Number("pictures"), kFrames * 2 / 3) << "it may begin with the second key frame";
    EXPECT_EQ(Call("zvplay", {"--headless", "--fast", "--password", "Secret", recording}).code, 5);

    const Answer sound = Call("zvprobe", {"--json", "--watermark", recording});
    EXPECT_EQ(sound.code, 0) << sound.out;
    EXPECT_NE(sound.out.find("\"watermark\": \"Gate 3\", \"failures\": []"), std::string::npos) << sound.out;
    std::string bytes = ReadText(recording);
    const size_t text = bytes.find("Gate 3", bytes.find("Gate 3") + 1);
    ASSERT_NE(text, std::string::npos);
    bytes[text] = 'H';
    WriteFile(recording, bytes);
    const Answer changed = Call("zvprobe", {"--watermark", recording});
    EXPECT_EQ(changed.code, 3);
    EXPECT_EQ(changed.out.find("00:00:01  wrong mark\n"), 0U) << changed.out;
    EXPECT_EQ(Call("zvprobe", {"--watermark", At("none.mp4")}).code, 2);
}

INSTANTIATE_TEST_SUITE_P(Codings, ProtectedPrograms, testing::Values("h264_640x360_bf0.264", "h265_640x360.265"),
                         [](const auto &info) { return std::string(info.param).substr(0, 4); });

TEST_F(ProtectedPrograms, SayWhatIsWrongWithAKey) {
    const std::string large = At("large.pem"), open = At("public.pem"), none = At("none.pem"), key = At("key.pem");
    ASSERT_TRUE(MakeKey(large, 2048) && MakeKey(key, 1024));
    ASSERT_EQ(std::system(("openssl rsa -in '" + key + "' -pubout -out '" + open + "' 2>/dev/null").c_str()), 0);
    WriteFile(none, "-----BEGIN PRIVATE KEY-----\nMIIBAA==\n-----END PRIVATE KEY-----\n");
    const std::string source = MediaPath("h264_640x360_bf0.264"), there = "udp://127.0.0.1:9";
    const struct {
        const char *program;
        std::vector<std::string> words;
        const char *says;
    } rows[] = {{"zvcam", {"--scramble", source, there}, "belong together"},
                {"zvcam", {"--rsa-key", key, source, there}, "belong together"},
                {"zvcam", {"--scramble", "--rsa-key", large, source, there}, "a key of 2048 bits"},
                {"zvcam", {"--watermark", std::string(257, 'x'), source, there}, "257 characters"},
                {"zvplay", {"--headless", "--rsa-key", open, source}, "no private RSA key"},
                {"zvplay", {"--headless", "--rsa-key", none, source}, "no private RSA key"},
                {"zvplay", {"--headless", "--rsa-key", At("missing.pem"), source}, "can't be read"}};
    for (const auto &row : rows) {
        const Answer answer = Call(row.program, row.words);
        EXPECT_EQ(answer.code, 1) << row.says;
        EXPECT_NE(answer.err.find(row.says), std::string::npos) << answer.err;
    }
    const Answer refused =
        Call("zvcam", {"--fast", "--scramble", "--rsa-key", open, MediaPath("h265_opengop_640x360.265"), there});
    EXPECT_EQ(refused.code, 2) << refused.err;
    EXPECT_NE(refused.err.find("B pictures"), std::string::npos) << refused.err;
}
