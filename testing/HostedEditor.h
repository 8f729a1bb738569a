#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace suite::testing
{
// Closes an editor as a host's wrapper does: the processor is told first, so it no
// longer holds it as its active editor when it goes (the framework asserts that).
struct CloseEditorAsHostsDo
{
    void operator() (juce::AudioProcessorEditor* editor) const
    {
        if (editor == nullptr)
            return;
        editor->processor.editorBeingDeleted (editor);
        delete editor;
    }
};

// An editor made with createEditorIfNeeded(), as hosts make them.
using HostedEditor = std::unique_ptr<juce::AudioProcessorEditor, CloseEditorAsHostsDo>;
} // namespace suite::testing
