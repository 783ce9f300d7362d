/*
 * Checks the signing of request parameters by undoing it: the tests sign with the modulus of a
 * generated key and open the result with the private exponent. Parameters are added to the signer
 * first; sign then copies them into a request's form and appends a "sign" value. The opened block
 * is 128 bytes long, 112 of filler followed by a 16-byte MD5 digest of the parameter text. The
 * test key is shared, and without it the fixture's tests are skipped.
 */
#include "os/net/RequestSigner.h"

#include "os/text/Base64.h"
#include "os/net/HttpRequest.h"
#include "os/net/Md5.h"
#include "os/RsaTestKey.h"
#include "os/net/Url.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using rsatest::Bytes;
using rsatest::hex;
using rsatest::TestKey;

namespace {

// Copies the form into UTF-8 pairs in their original order, so tests can rely on "sign" being at
// the back.
std::vector<std::pair<std::string, std::string>> formOf(const os::HttpRequest& request)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& pair : request.formParameters().pairs())
        pairs.emplace_back(utf8(pair.name), utf8(pair.value));
    return pairs;
}

Bytes md5Of(const std::string& bytes)
{
    Bytes digest(16);
    os::Md5::digest(bytes.data(), uint32_t(bytes.size()), digest.data());
    return digest;
}

// The 128-byte block inside a "sign" value, recovered with the private key.
Bytes openSignature(const std::string& value)
{
    // The decoder drops a last group without its padding.
    std::u16string wide(value.begin(), value.end());
    wide += u"=";
    Bytes transformed(128);
    // A wrong length is only reported and does not stop the test; the buffer keeps its 128 bytes
    // either way.
    EXPECT_EQ(os::TextRange::base64Decode(wide.data(), wide.size(), transformed.data(), transformed.size()), 128u);
    return TestKey::instance().pow(transformed, "d");
}

class RequestSignerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so the bodies may use the key
        // without checking for it.
        if (!TestKey::instance().made())
            GTEST_SKIP() << "openssl or python3 could not make the test key";
    }
    static os::HttpRequest request()
    {
        return os::HttpRequest(os::Url(u"http://updates.example/products"), 1);
    }
};

TEST_F(RequestSignerTest, SignsParametersInOrderWithDigestUnderTheKey)
{
    os::RequestSigner signer(TestKey::instance().modulus().data());
    signer.addParameter(u"a", u"1");
    signer.addParameter(u"b", u"2");
    // The signed text is name=value, joined by line feeds without one at the end. The digest
    // depends on this exact form and order.
    EXPECT_EQ(signer.text(), u"a=1\nb=2");

    os::HttpRequest target = request();
    // Receives the filler: 128 bytes of block less 16 bytes of digest leave 112.
    uint8_t scratch[112];
    ASSERT_TRUE(signer.sign(target, scratch));
    const auto form = formOf(target);
    ASSERT_EQ(form.size(), 3u);
    EXPECT_EQ(form[0], (std::pair<std::string, std::string>("a", "1")));
    EXPECT_EQ(form[1], (std::pair<std::string, std::string>("b", "2")));
    EXPECT_EQ(form[2].first, "sign");
    // 128 bytes in Base64 without padding.
    EXPECT_EQ(form[2].second.size(), 171u);

    const Bytes block = openSignature(form[2].second);
    EXPECT_EQ(block[0] & 0x80, 0);
    EXPECT_EQ(hex(Bytes(block.begin() + 112, block.end())), hex(md5Of("a=1\nb=2")));
    // The buffer handed to sign holds the very filler that went into the block.
    EXPECT_EQ(hex(Bytes(block.begin(), block.begin() + 112)), hex(Bytes(scratch, scratch + 112)));
}

TEST_F(RequestSignerTest, DigestCoversTheUtf8TextAndValuesAsGiven)
{
    os::RequestSigner signer(TestKey::instance().modulus().data());
    signer.addParameter(u"city", u"Z\u00fcrich & Genf");
    signer.addParameter(u"q", u"a b");
    os::HttpRequest target = request();
    uint8_t scratch[112];
    ASSERT_TRUE(signer.sign(target, scratch));
    const Bytes block = openSignature(formOf(target).back().second);
    // The digest is taken over plain UTF-8, before any form encoding: the umlaut counts as the
    // bytes c3 bc, and the space and the ampersand stay as they are.
    EXPECT_EQ(hex(Bytes(block.begin() + 112, block.end())),
              hex(md5Of("city=Z\xc3\xbcrich & Genf\nq=a b")));
}

TEST_F(RequestSignerTest, FillerIsFreshForEverySignature)
{
    os::RequestSigner signer(TestKey::instance().modulus().data());
    signer.addParameter(u"id", u"42");
    os::HttpRequest first = request();
    os::HttpRequest second = request();
    uint8_t scratch[112];
    ASSERT_TRUE(signer.sign(first, scratch));
    // Reusing the buffer is allowed; the filler of the first signature must not carry over into
    // the second.
    ASSERT_TRUE(signer.sign(second, scratch));
    const std::string one = formOf(first).back().second;
    const std::string two = formOf(second).back().second;
    EXPECT_NE(one, two);
    // Both carry the same digest.
    const Bytes blockOne = openSignature(one);
    const Bytes blockTwo = openSignature(two);
    EXPECT_EQ(hex(Bytes(blockOne.begin() + 112, blockOne.end())), hex(Bytes(blockTwo.begin() + 112, blockTwo.end())));
}

TEST_F(RequestSignerTest, SigningAgainReplacesTheSignParameter)
{
    os::RequestSigner signer(TestKey::instance().modulus().data());
    signer.addParameter(u"x", u"1");
    os::HttpRequest target = request();
    uint8_t scratch[112];
    ASSERT_TRUE(signer.sign(target, scratch));
    ASSERT_TRUE(signer.sign(target, scratch));
    const auto form = formOf(target);
    // Signing the same request twice doubles neither "x" nor "sign".
    ASSERT_EQ(form.size(), 2u);
    EXPECT_EQ(form[1].first, "sign");
}

TEST_F(RequestSignerTest, WithoutKeyNothingIsSigned)
{
    os::RequestSigner signer(nullptr);
    signer.addParameter(u"a", u"1");
    os::HttpRequest target = request();
    uint8_t scratch[112];
    // Without a key sign fails before it touches the request, so not even the plain parameters are
    // added.
    EXPECT_FALSE(signer.sign(target, scratch));
    EXPECT_TRUE(target.formParameters().isEmpty());
}

TEST(RequestSignerDefaultKeyTest, DefaultKeyIsAFull1024BitModulus)
{
    // A modulus with its top bit set keeps every filler block (top bit clear) below it.
    EXPECT_NE(os::RequestSigner::defaultUpdateServerPublicKey[0] & 0x80, 0);
    // The last byte is the lowest one, and a product of two odd primes is odd.
    EXPECT_NE(os::RequestSigner::defaultUpdateServerPublicKey[127] & 1, 0);
}

}
