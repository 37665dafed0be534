// A remote peer in a process of its own, for the tests that kill it: reads an offer on standard input up to
// a line holding ".", writes the answer followed by such a line, then runs until it is killed.
#include "RawWebrtcAgent.h"

#include <iostream>
#include <string>

#include <unistd.h>

int main()
{
    Kestova::Testing::Rtc::RawAgentOptions options;
    options.videoPayloadTypes = {96};
    Kestova::Testing::Rtc::RawWebrtcAgent agent(options);
    std::string offer, line;
    while (std::getline(std::cin, line) && line != ".")
        offer += line + "\n";
    std::cout << agent.Answer(offer) << "\n.\n" << std::flush;
    for (;;)
        pause();
}
