import Vantu.Components
import Vantu.Search

// The signed-in user's drafts of one organisation: `count` and `channelIds`.
DraftCounts {
    drafts: App.session ? App.session.drafts : null
}
